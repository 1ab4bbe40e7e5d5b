#pragma once
// PasswordPrompt, the password prompt of a locked player file: shown modally before the main
// window, it accepts a text whose hash is the file's password hash and gives up after
// three wrong entries.

#include <QDialog>
#include <cstdint>
#include <string>

class QLineEdit;
class QPushButton;

namespace recplay {

class PasswordPrompt : public QDialog {
public:
    // owner: the main window; expectedHash: the password hash the file stores. refusedText:
    // what the third wrong entry says (by default, that the player closes).
    PasswordPrompt(QWidget* owner, int32_t expectedHash, const char* refusedText = nullptr);

    // The confirm action (the OK button, or Enter in the text box).
    void Confirm();
    // The typed text as the bytes that take part in the hash and the picture key (at most
    // 20; the text in the local 8-bit encoding, case kept).
    std::string PasswordBytes() const;

    QLineEdit* passwordEdit = nullptr;
    QPushButton* confirmButton = nullptr;
    bool accepted = false;
    int32_t expectedHash = 0;
    int32_t failedAttempts = 0;
    const char* refusedText = nullptr;

    // Wrong entries allowed before the prompt gives up.
    static constexpr int32_t kMaxAttempts = 3;
};

}  // namespace recplay
