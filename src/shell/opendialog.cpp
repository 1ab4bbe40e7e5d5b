/*
 * Asks the viewer for a player file to open. With recent files, a list dialog offers them with the
 * most recent selected, and its "Other file…" button opens the file dialog on top; without any,
 * the file dialog opens directly. Each list item keeps the native path bytes in its Qt::UserRole
 * data while the text shown comes from ShownName, so the returned string is always the native
 * path. The file dialog picks its start folder from the recent files' stored folder, then the
 * folder of the newest recent file, then home, and stores the folder of every file it returns.
 * SizedColumns widens the columns of Qt's own dialog each time it is shown.
 */
#include "opendialog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QEvent>
#include <QFileInfo>
#include <QHeaderView>
#include <QTreeView>
#include <QUrl>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>
#include <vector>

#include "shell/filecheck.h"
#include "shell/recentfiles.h"

namespace recplay {

namespace {

// Qt's own file dialog (when the desktop offers none of its own) with room for its columns:
// its detail view shows each column whole ("PNG image", dates) and the name takes the rest.
class SizedColumns : public QObject {
public:
    // Parented to the dialog, so the filter created with new in AskWithFileDialog is deleted
    // together with the dialog.
    explicit SizedColumns(QFileDialog* dialog) : QObject(dialog), dialog_(dialog) { dialog->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == dialog_ && event->type() == QEvent::Show) {
            // A desktop dialog has no QTreeView child, so then nothing is changed.
            if (auto* tree = dialog_->findChild<QTreeView*>()) {
                QHeaderView* header = tree->header();
                header->setStretchLastSection(false);
                header->setSectionResizeMode(QHeaderView::ResizeToContents);
                header->setSectionResizeMode(0, QHeaderView::Stretch);
                header->setMinimumSectionSize(80);
                // expandedTo only grows the size: 700×600 becomes 820×600 and the dialog is never
                // made smaller.
                dialog_->resize(dialog_->size().expandedTo(QSize(820, 480)));
            }
        }
        // The Show event is passed on unchanged, so the dialog still shows normally.
        return QObject::eventFilter(watched, event);
    }

private:
    QFileDialog* dialog_;
};

// The file dialog: every file may be a player file, whatever its name. It starts in the
// folder it showed last, else in the folder of the last file opened, else at home. The
// desktop's own dialog is used where Qt has one.
// files: the recent files, most recent first.
std::string AskWithFileDialog(QWidget* parent, RecentFiles* recent, const std::vector<std::string>& files) {
    QString folder = recent ? recent->OpenFolder() : QString();
    if (folder.isEmpty() && !files.empty()) folder = QFileInfo(ShownName(files.front())).absolutePath();
    if (folder.isEmpty()) folder = QDir::homePath();
    QFileDialog dialog(parent, QObject::tr("Open a player file"), folder);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({QObject::tr("All files (*)"), QObject::tr("Player files (*.recplay)")});
    dialog.setViewMode(QFileDialog::Detail);
    new SizedColumns(&dialog);
    // Cancelling or a selection without a URL returns an empty string, which the caller reads as
    // cancelled.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedUrls().isEmpty()) return {};
    // Taken from the URL rather than as text so that name bytes that are not UTF-8 stay intact; a
    // non-local URL gives an empty path and its folder is not stored.
    const std::string file = NativePathOf(dialog.selectedUrls().front());
    if (!file.empty() && recent)
        recent->SetOpenFolder(QFileInfo(ShownName(file)).absolutePath());
    return file;
}

}  // namespace

std::string NativePathOf(const QUrl& url) {
    if (!url.isLocalFile()) return {};
    // The fully encoded path has only ASCII characters, so toLatin1 loses nothing, and decoding
    // turns "%E9" back into the single byte 0xE9 even when that is not UTF-8.
    return QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString();
}

std::string AskForPlayerFile(QWidget* parent, RecentFiles* recent) {
    const std::vector<std::string> files = recent ? recent->List() : std::vector<std::string>();
    if (files.empty()) return AskWithFileDialog(parent, recent, files);

    QDialog dialog(parent);
    dialog.setWindowTitle(QObject::tr("Open a player file"));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QObject::tr("Recent files:"), &dialog));
    auto* list = new QListWidget(&dialog);
    list->setObjectName(QStringLiteral("recentList"));
    for (const std::string& f : files) {
        const QString shown = ShownName(f);
        const QFileInfo info(shown);
        auto* item = new QListWidgetItem(info.fileName() + QStringLiteral("  —  ") + info.absolutePath(), list);
        item->setData(Qt::UserRole, QByteArray::fromStdString(f));
        item->setToolTip(shown);
    }
    list->setCurrentRow(0);
    list->setMinimumWidth(420);
    layout->addWidget(list);
    auto* buttons = new QDialogButtonBox(&dialog);
    QPushButton* open = buttons->addButton(QObject::tr("Open"), QDialogButtonBox::AcceptRole);
    open->setObjectName(QStringLiteral("openButton"));
    open->setDefault(true);
    QPushButton* other = buttons->addButton(QObject::tr("Other file…"), QDialogButtonBox::ActionRole);
    other->setObjectName(QStringLiteral("otherButton"));
    buttons->addButton(QDialogButtonBox::Cancel);
    layout->addWidget(buttons);

    std::string chosen;
    // With no current item, Open does nothing and the dialog stays open.
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
        if (QListWidgetItem* item = list->currentItem()) {
            chosen = item->data(Qt::UserRole).toByteArray().toStdString();
            dialog.accept();
        }
    });
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(list, &QListWidget::itemActivated, &dialog, [&](QListWidgetItem* item) {
        chosen = item->data(Qt::UserRole).toByteArray().toStdString();
        dialog.accept();
    });
    // Cancelling the file dialog sets chosen to empty and leaves the list open for another pick.
    QObject::connect(other, &QPushButton::clicked, &dialog, [&] {
        chosen = AskWithFileDialog(&dialog, recent, files);
        if (!chosen.empty()) dialog.accept();
    });
    dialog.exec();
    // Empty when the viewer cancelled or closed the list dialog.
    return chosen;
}

}  // namespace recplay
