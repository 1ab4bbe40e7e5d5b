#include "opendialog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "shell/recentfiles.h"

namespace recplay {

namespace {

// The file dialog: every file may be a player file, whatever its name. It starts in the
// folder it showed last, else in the folder of the last file opened, else at home.
QString AskWithFileDialog(QWidget* parent, RecentFiles* recent) {
    QString folder = recent ? recent->OpenFolder() : QString();
    if (folder.isEmpty() && recent && !recent->List().isEmpty()) folder = QFileInfo(recent->List().front()).absolutePath();
    if (folder.isEmpty()) folder = QDir::homePath();
    const QString file = QFileDialog::getOpenFileName(parent, QObject::tr("Open a player file"), folder,
                                                      QObject::tr("All files (*)"));
    if (!file.isEmpty() && recent) recent->SetOpenFolder(QFileInfo(file).absolutePath());
    return file;
}

}  // namespace

QString AskForPlayerFile(QWidget* parent, RecentFiles* recent) {
    const QStringList files = recent ? recent->List() : QStringList();
    if (files.isEmpty()) return AskWithFileDialog(parent, recent);

    QDialog dialog(parent);
    dialog.setWindowTitle(QObject::tr("Open a player file"));
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(new QLabel(QObject::tr("Recent files:"), &dialog));
    auto* list = new QListWidget(&dialog);
    list->setObjectName(QStringLiteral("recentList"));
    for (const QString& f : files) {
        const QFileInfo info(f);
        auto* item = new QListWidgetItem(info.fileName() + QStringLiteral("  —  ") + info.absolutePath(), list);
        item->setData(Qt::UserRole, f);
        item->setToolTip(f);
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

    QString chosen;
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
        if (QListWidgetItem* item = list->currentItem()) {
            chosen = item->data(Qt::UserRole).toString();
            dialog.accept();
        }
    });
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    QObject::connect(list, &QListWidget::itemActivated, &dialog, [&](QListWidgetItem* item) {
        chosen = item->data(Qt::UserRole).toString();
        dialog.accept();
    });
    QObject::connect(other, &QPushButton::clicked, &dialog, [&] {
        chosen = AskWithFileDialog(&dialog, recent);
        if (!chosen.isEmpty()) dialog.accept();
    });
    dialog.exec();
    return chosen;
}

}  // namespace recplay
