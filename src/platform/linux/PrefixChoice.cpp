#include "PrefixChoice.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

std::optional<size_t> AskWhichPrefix(const std::vector<GamePrefix>& prefixes)
{
    QDialog box;
    box.setWindowTitle(QString::fromUtf8("インストール先の選択"));
    auto* layout = new QVBoxLayout(&box);
    auto* text = new QLabel(QString::fromUtf8("ゲームが複数の場所に見つかりました。アップデートする場所を選んでください。"));
    text->setTextFormat(Qt::PlainText);
    layout->addWidget(text);

    auto* rows = new QListWidget;
    for (const GamePrefix& prefix : prefixes)
        rows->addItem(QString::fromStdString(prefix.launcher + ": " + prefix.gameFolder));
    rows->setCurrentRow(0);
    layout->addWidget(rows);

    // The list keeps the focus for Up and Down; it passes Return on to the box's default button.
    auto* buttons = new QDialogButtonBox;
    buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(QString::fromUtf8("キャンセル"), QDialogButtonBox::RejectRole);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &box, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &box, &QDialog::reject);
    layout->addWidget(buttons);
    rows->setFocus();

    if (box.exec() != QDialog::Accepted || rows->currentRow() < 0)
        return std::nullopt;
    return static_cast<size_t>(rows->currentRow());
}
