/*
 * Asks for a locked recording's password in a modal dialog and checks it by hashing the typed
 * bytes against the hash given at construction. Confirm handles OK and Enter. It gets the bytes
 * from PasswordBytes, and on a match it sets accepted and accepts the dialog. Wrong entries raise
 * failedAttempts, and at kMaxAttempts the dialog shows refusedText and rejects.
 */
#include "passwordprompt.h"

#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <algorithm>
#include <span>

#include "container/formatconstants.h"
#include "platform/messages.h"
#include "shell/shellmessages.h"

namespace recplay {

// When refused is null, the default refused message is used.
PasswordPrompt::PasswordPrompt(QWidget* owner, int32_t hash, const char* refused)
    : QDialog(owner), expectedHash(hash), refusedText(refused ? refused : messages::kPasswordRefused) {
    setWindowTitle(tr("Locked recording"));
    setWindowModality(Qt::ApplicationModal);
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(tr("This recording is locked. Type its password to play it:"), this);
    passwordEdit = new QLineEdit(this);
    passwordEdit->setEchoMode(QLineEdit::Password);
    passwordEdit->setMaxLength(format::kMaxPasswordLength);
    passwordEdit->setMinimumWidth(260);
    label->setBuddy(passwordEdit);
    auto* buttons = new QDialogButtonBox(this);
    confirmButton = buttons->addButton(QDialogButtonBox::Ok);
    buttons->addButton(QDialogButtonBox::Cancel);
    // Enter in the text box presses the default button.
    confirmButton->setDefault(true);
    // OK goes to Confirm, not to accept, so OK closes the dialog only on a matching hash. Cancel
    // rejects directly.
    connect(confirmButton, &QPushButton::clicked, this, &PasswordPrompt::Confirm);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(label);
    layout->addWidget(passwordEdit);
    layout->addWidget(buttons);
    passwordEdit->setFocus();
    // The main window is not up yet: the prompt stands alone in the middle of the screen.
    adjustSize();
    // With no primary screen, the dialog stays where Qt puts it.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
}

std::string PasswordPrompt::PasswordBytes() const {
    const QByteArray text = passwordEdit->text().toLocal8Bit();
    // The key buffer holds 20 characters and a terminating zero; the text ends at its first
    // zero byte, as the hash does.
    const qsizetype zero = text.indexOf('\0');
    // Bytes "ab", zero, "cd" give "ab". A 25-byte text is cut to kMaxPasswordLength bytes.
    const qsizetype length =
        std::min<qsizetype>(zero < 0 ? text.size() : zero, format::kMaxPasswordLength);
    return std::string(text.constData(), size_t(length));
}

void PasswordPrompt::Confirm() {
    const std::string text = PasswordBytes();
    // An empty entry is neither hashed nor counted as a wrong attempt.
    if (text.empty()) {
        ShowAnswer(messages::kPasswordMissing);
        passwordEdit->setFocus();
        return;
    }
    const auto bytes = std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size());
    if (format::PasswordHash(bytes) == expectedHash) {
        accepted = true;
        accept();
        return;
    }
    // Only wrong entries that are not empty count. With kMaxAttempts at 3, the first two show
    // kPasswordWrong and select the text for retyping, and the third rejects.
    ++failedAttempts;
    if (failedAttempts >= kMaxAttempts) {
        ShowAnswer(refusedText);
        reject();
        return;
    }
    ShowAnswer(messages::kPasswordWrong);
    passwordEdit->selectAll();
    passwordEdit->setFocus();
}

}  // namespace recplay
