#pragma once
// A page recpack exported, read back as its own script reads it: the info block (JSON) and the
// binary block decoded from its text form (media/pagetext), segment by segment.

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "media/pagetext.h"

namespace recplay::test {

// The code points of a UTF-8 text; nothing when it is not UTF-8 of at most two bytes a
// character (all the page text coding writes).
inline std::optional<std::vector<uint32_t>> CodePoints(std::string_view utf8) {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<uint8_t>(utf8[i]);
        if (c < 0x80) {
            out.push_back(c);
        } else if ((c & 0xE0) == 0xC0 && i + 1 < utf8.size() &&
                   (static_cast<uint8_t>(utf8[i + 1]) & 0xC0) == 0x80) {
            out.push_back((c & 0x1Fu) << 6 | (static_cast<uint8_t>(utf8[++i]) & 0x3Fu));
        } else {
            return std::nullopt;
        }
    }
    return out;
}

// byteCount bytes from the code points [from, to) of the page text coding; nothing when they
// are not of that coding or too few.
inline std::optional<std::vector<uint8_t>> DecodePageText(const std::vector<uint32_t>& text, size_t from,
                                                          size_t to, size_t byteCount) {
    std::vector<uint8_t> out;
    uint32_t bits = 0;
    int count = 0;
    const auto push = [&](uint32_t group) {
        bits = (bits << 7 | group) & 0xFFFF;
        count += 7;
        if (count >= 8 && out.size() < byteCount) {
            count -= 8;
            out.push_back(static_cast<uint8_t>(bits >> count));
        }
    };
    for (size_t i = from; i < to && out.size() < byteCount; ++i) {
        const uint32_t c = text[i];
        if (c < 0x80) {
            push(c);
            continue;
        }
        const uint32_t escape = c - kPageTextEscapeBase;
        if (c < kPageTextEscapeBase || escape >= kPageTextEscapes.size()) return std::nullopt;
        push(kPageTextEscapes[escape]);
    }
    if (out.size() != byteCount) return std::nullopt;
    return out;
}

struct PageParts {
    std::string head;  // the page up to its binary block
    QJsonObject info;
    std::vector<uint8_t> block;

    std::vector<uint8_t> Bytes(int64_t offset, int64_t length) const {
        return {block.begin() + offset, block.begin() + offset + length};
    }
};

// The parts of a page; nothing when it is not a page recpack wrote.
inline std::optional<PageParts> ReadPage(const std::string& html) {
    const std::string dataTag = "id=\"recording-data\">", infoTag = "id=\"recording-info\">";
    const size_t data = html.find(dataTag), info = html.find(infoTag);
    if (data == std::string::npos || info == std::string::npos) return std::nullopt;
    const size_t dataEnd = html.find("</script>", data), infoEnd = html.find("</script>", info);
    PageParts page;
    page.head = html.substr(0, data);
    page.info = QJsonDocument::fromJson(QByteArray::fromStdString(
                                            html.substr(info + infoTag.size(), infoEnd - info - infoTag.size())))
                    .object();
    const auto text = CodePoints(std::string_view(html).substr(data + dataTag.size(), dataEnd - data - dataTag.size()));
    if (!text || page.info.isEmpty()) return std::nullopt;
    const QJsonArray starts = page.info["segments"].toArray();
    const auto bytes = static_cast<size_t>(page.info["bytes"].toInteger());
    const auto segment = static_cast<size_t>(page.info["segmentBytes"].toInteger());
    if (segment == 0 || size_t(starts.size()) != (bytes + segment - 1) / segment) return std::nullopt;
    for (qsizetype k = 0; k < starts.size(); ++k) {
        const auto from = static_cast<size_t>(starts[k].toInteger());
        const size_t to = k + 1 < starts.size() ? static_cast<size_t>(starts[k + 1].toInteger()) : text->size();
        const auto part = DecodePageText(*text, from, to, std::min(segment, bytes - page.block.size()));
        if (!part) return std::nullopt;
        page.block.insert(page.block.end(), part->begin(), part->end());
    }
    return page;
}

}  // namespace recplay::test
