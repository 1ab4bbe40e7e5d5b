/*
 * Turns the error model's enums into the words its texts use, and builds an error's one-line text
 * from its structure name, its frame and tile position when known, and its detail.
 */
#include "container/result.h"

namespace recplay {

// Each enumerator has its own case; a value outside the enum, such as one cast from a stray byte,
// falls out of the switch.
const char* StructureName(Structure structure) {
    switch (structure) {
        case Structure::None: return "file";
        case Structure::PlayerFile: return "player file";
        case Structure::Signature: return "signature";
        case Structure::CatalogTrailer: return "catalog trailer";
        case Structure::CatalogEntry: return "catalog entry";
        case Structure::RecordingTrailer: return "recording trailer";
        case Structure::PlayerSettings: return "player settings block";
        case Structure::KeyFrameIndex: return "key-frame index";
        case Structure::ClickList: return "click list";
        case Structure::AudioLocator: return "audio locator";
        case Structure::AudioTrack: return "audio track";
        case Structure::FrameStreamHeader: return "frame stream header";
        case Structure::FrameRecord: return "frame record";
        case Structure::TileRectangle: return "tile rectangle";
        case Structure::PictureZlib: return "picture zlib stream";
        case Structure::PictureRunLength: return "picture run-length content";
        case Structure::ExtendedZlib: return "extended picture zlib stream";
        case Structure::ExtendedRunLength: return "extended picture run-length content";
        case Structure::PictureImage: return "picture";
        case Structure::PictureSize: return "picture size";
        case Structure::CursorShape: return "cursor shape";
        case Structure::RuntimeTrailer: return "runtime trailer";
        case Structure::Runtime: return "runtime";
        case Structure::CacheFolder: return "cache folder";
    }
    // Such a value reads as the generic "file", the same as Structure::None.
    return "file";
}

const char* CategoryName(ErrorCategory category) {
    switch (category) {
        case ErrorCategory::Damaged: return "damaged";
        case ErrorCategory::Unsupported: return "unsupported";
        case ErrorCategory::InputOutput: return "input/output";
        case ErrorCategory::EndOfStream: return "end of stream";
    }
    // An unknown category reads as "damaged".
    return "damaged";
}

std::string Error::Text() const {
    std::string text = StructureName(structure);
    // The tile is shown only inside a frame position. For example, FrameRecord with frame 12, tile
    // -1 and detail "x" gives "frame record (frame 12): x". A tile of 3 with frame -1 shows no
    // position at all.
    if (frame >= 0) {
        text += " (frame " + std::to_string(frame);
        if (tile >= 0) text += ", tile " + std::to_string(tile);
        text += ")";
    }
    if (!detail.empty()) text += ": " + detail;
    return text;
}

}  // namespace recplay
