// SPDX-License-Identifier: GPL-3.0-or-later
#include "record_dialog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRegularExpressionValidator>

namespace tarnevo5::gui {

// Runs a modal dialog with a digits-only field, prefilled with current and selected, a message
// line and OK/Cancel. Every edit rechecks the typed number against 1..count, enabling OK only for
// an existing record and otherwise naming the missing one.
std::optional<int> AskRecordNumber(QWidget* parent, int current, int count) {
  QDialog dialog(parent);
  dialog.setObjectName(QStringLiteral("GoToRecordDialog"));
  dialog.setWindowTitle(QDialog::tr("Go to Record"));
  auto* form = new QFormLayout(&dialog);
  auto* number = new QLineEdit(QString::number(current));
  number->setObjectName(QStringLiteral("RecordNumber"));
  // Digits only, as many as a number of records can have; the range is checked below, so
  // that a number too large stays as typed and is answered.
  number->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,10}")), number));
  number->selectAll();
  form->addRow(QDialog::tr("Record (1 to %L1):").arg(count), number);
  auto* range = new QLabel;
  range->setObjectName(QStringLiteral("RecordRange"));
  form->addRow(range);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  form->addRow(buttons);

  // Empty text does not parse and reads as 0, outside 1..count; ten digits always fit in
  // qlonglong.
  const auto typed = [number] {
    bool ok = false;
    const qlonglong n = number->text().toLongLong(&ok);
    return ok ? n : 0;
  };
  const auto check = [&] {
    const qlonglong n = typed();
    const bool exists = n >= 1 && n <= count;
    buttons->button(QDialogButtonBox::Ok)->setEnabled(exists);
    // An empty field disables OK but shows no message, since nothing wrong is typed yet.
    if (exists || number->text().isEmpty())
      range->clear();
    else
      range->setText(QDialog::tr("There is no record %L1: the log has %L2.").arg(n).arg(count));
  };
  QObject::connect(number, &QLineEdit::textChanged, &dialog, check);
  // Runs once before showing, so a current outside 1..count opens with OK disabled and its message
  // shown.
  check();

  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  // OK is enabled only for 1..count, so an accepted number fits in int.
  return static_cast<int>(typed());
}

}  // namespace tarnevo5::gui
