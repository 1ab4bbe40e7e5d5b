// The password prompt of a locked player file, driven through the real prompt: what the
// viewer types decides whether the player opens, and the accepted text unscrambles the
// pictures.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <cstring>
#include <optional>
#include <tuple>

#include "container/formatconstants.h"
#include "shell/passwordprompt.h"
#include "shell/mainwindow.h"
#include "shell/shellmessages.h"
#include "tests/shell/player.h"
#include "tests/shell/playerfiles.h"

namespace recplay {
namespace {

using testing::ExpectOneToOne;
using testing::MessageLog;
using testing::Player;
using testing::Save;
using testing::WritePlayerFile;
using testing::Written;

// Noise makes every whole picture far longer than 10240 bytes, so each carries a
// scrambled region.
QImage NoisyPicture(int w, int h, int k) {
    QImage image(w, h, QImage::Format_RGB32);
    QRandomGenerator rng(uint32_t(1000 + k));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) image.setPixel(x, y, rng.generate() | 0xFF000000u);
    return image;
}

Written WriteLocked(ProtectionMode mode, const std::string& password, int32_t keyNumber = 0) {
    return WritePlayerFile(
        120, 90, 3,
        [&](RecordingOptions& o) {
            o.protection = mode;
            o.password = password;
            o.keyNumber = keyNumber;
        },
        [](int k) { return NoisyPicture(120, 90, k); });
}

int32_t HashOf(const std::string& text) {
    return format::PasswordHash(
        std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
}

// What the prompt looked like while the test typed into it.
struct PromptSeen {
    bool shown = false;
    bool mainWindowVisible = false;
    bool masked = false;
    bool wrongEntrySelected = true;  // after each wrong entry the whole text is selected
    int failedAttempts = 0;
};

// Answers the prompt once it is up: each entry is typed and confirmed with Enter (an
// entry of nullopt closes the prompt window instead) until the prompt has closed.
// A prompt that is not up within a second is taken as not shown.
void AnswerPrompt(Player& p, std::vector<std::optional<QString>> entries, PromptSeen& seen,
                  int tries = 100) {
    // The main window is the timer's context: the answer dies with the player.
    QTimer::singleShot(tries == 100 ? 0 : 10, &p.form, [&p, entries, &seen, tries] {
        auto* prompt = dynamic_cast<PasswordPrompt*>(QApplication::activeModalWidget());
        if (!prompt) {
            if (tries > 0) AnswerPrompt(p, entries, seen, tries - 1);
            return;
        }
        seen.shown = true;
        seen.mainWindowVisible = p.form.isVisible();
        seen.masked = prompt->passwordEdit->echoMode() == QLineEdit::Password;
        for (const auto& entry : entries) {
            if (!entry) {
                prompt->close();
                break;
            }
            prompt->passwordEdit->clear();
            QTest::keyClicks(prompt->passwordEdit, *entry);
            const int before = prompt->failedAttempts;
            QTest::keyClick(prompt->passwordEdit, Qt::Key_Return);
            if (!prompt->isVisible()) break;
            if (prompt->failedAttempts > before)
                seen.wrongEntrySelected =
                    seen.wrongEntrySelected &&
                    prompt->passwordEdit->selectedText() == prompt->passwordEdit->text();
        }
        seen.failedAttempts = prompt->failedAttempts;
    });
}

TEST(PasswordPrompt, WhatIsTypedDecidesWhetherThePlayerOpens) {
    QTemporaryDir dir;
    const std::string password = "Open Sesame";
    const std::string longPassword = "abcdefghij0123456789";  // 20 characters, the most a key holds
    const Written locked = WriteLocked(ProtectionMode::Password, password);
    const Written lockedLong = WriteLocked(ProtectionMode::Password, longPassword);
    const QString path = Save(dir, locked.bytes, "locked");
    const QString longPath = Save(dir, lockedLong.bytes, "locked-long");
    const QString right = QString::fromStdString(password);
    const std::string wrong = messages::kPasswordWrong, refused = messages::kPasswordRefused,
                      missing = messages::kPasswordMissing;
    struct Case {
        const char* what;
        std::vector<std::optional<QString>> entries;
        bool opens;
        std::vector<std::string> messages;
        const QString* file = nullptr;
    };
    const std::vector<Case> cases = {
        {"three wrong entries", {"sesame", "Sesame", "open"}, false, {wrong, wrong, refused}},
        {"two wrong, then the right one", {"x", "open sesame!", right}, true, {wrong, wrong}},
        {"three empty entries do not count",
         {"", "", "", right},
         true,
         {missing, missing, missing}},
        {"letter case counts", {"open sesame", "OPEN SESAME", right}, true, {wrong, wrong}},
        {"the prompt closed", {std::nullopt}, false, {}},
        {"two wrong, then closed", {"a", "b", std::nullopt}, false, {wrong, wrong}},
        {"typing past 20 characters",
         {QString::fromStdString(longPassword) + "XYZ"},
         true,
         {},
         &longPath},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MessageLog log;
        Player p(c.file ? *c.file : path);
        PromptSeen seen;
        AnswerPrompt(p, c.entries, seen);
        EXPECT_EQ(p.Start(), c.opens);
        EXPECT_TRUE(seen.shown);
        EXPECT_FALSE(seen.mainWindowVisible);
        EXPECT_TRUE(seen.masked);
        EXPECT_TRUE(seen.wrongEntrySelected);
        EXPECT_EQ(log.texts, c.messages);
        EXPECT_EQ(p.form.isVisible(), c.opens);
        if (c.opens) {
            // The accepted text is the picture key.
            const Written& w = c.file ? lockedLong : locked;
            ExpectOneToOne(p.Display(), w.pictures[0], w.cursors[0], "first picture");
            p.form.Engine().FrameStep();
            ExpectOneToOne(p.Display(), w.pictures[1], w.cursors[1], "second picture");
        }
    }
}

TEST(PasswordPrompt, AKeyNumberOpensWithoutAskingEvenBesideAPasswordHash) {
    QTemporaryDir dir;
    // A single recording whose trailer carries both fields.
    Written single = WriteLocked(ProtectionMode::KeyNumber, "", 4711);
    const size_t hashAt = single.bytes.size() - format::kRecordingTrailerSize + 4;
    const int32_t hash = HashOf("Open Sesame");
    std::memcpy(&single.bytes[hashAt], &hash, 4);
    // Several recordings: the catalog trailer decides for all of them.
    const std::vector<uint8_t> catalog = testing::WriteCatalogFile(
        {{"one", &single}, {"two", &single}}, 4711, HashOf("Open Sesame"));
    for (const auto& [what, bytes, k] :
         {std::tuple{"single", single.bytes, 0}, std::tuple{"catalog", catalog, 1}}) {
        SCOPED_TRACE(what);
        MessageLog log;
        Player p(Save(dir, bytes, what));
        PromptSeen seen;
        AnswerPrompt(p, {std::nullopt}, seen);  // would close a prompt, were one shown
        ASSERT_TRUE(p.Start());
        if (k > 0) p.form.SwitchRecording(k);
        ExpectOneToOne(p.Display(), single.pictures[0], single.cursors[0], "first picture");
        EXPECT_TRUE(log.texts.empty());
        EXPECT_FALSE(seen.shown);
    }
}

}  // namespace
}  // namespace recplay
