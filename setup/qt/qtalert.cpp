/*
 * Shows an alert definition as a modal QMessageBox and reports the button pressed as its number
 * counted from 1.
 */
#include "qtalert.h"

#include <QMessageBox>
#include <QPushButton>

#include <algorithm>
#include <vector>

namespace hvl {

std::int32_t RunMessageBox(const AlertDefinition &alert) {
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  switch (alert.kind) {
  case AlertDefinition::Kind::Plain: icon = QMessageBox::NoIcon; break;
  case AlertDefinition::Kind::Note: icon = QMessageBox::Information; break;
  case AlertDefinition::Kind::Caution: icon = QMessageBox::Warning; break;
  case AlertDefinition::Kind::Stop: icon = QMessageBox::Critical; break;
  }
  QMessageBox box(icon, QString::fromStdString(alert.title), QString::fromStdString(alert.message));
  box.setObjectName(QStringLiteral("ALRT_%1").arg(alert.id));
  if (!alert.informative.empty())
    box.setInformativeText(QString::fromStdString(alert.informative));
  std::vector<QPushButton *> buttons;
  for (const auto &title : alert.buttons)
    buttons.push_back(box.addButton(QString::fromStdString(title), QMessageBox::AcceptRole));
  // A definition with no buttons still gets an OK button, so front() below always has an element.
  if (buttons.empty())
    buttons.push_back(box.addButton(QMessageBox::Ok));
  box.setDefaultButton(buttons.front());
  box.setEscapeButton(buttons.front());
  box.exec();
  auto it = std::find(buttons.begin(), buttons.end(), box.clickedButton());
  // Any clicked button not in the list, including none when the box is closed another way, reads
  // as button 1, the same as Escape.
  return it == buttons.end() ? 1 : static_cast<std::int32_t>(it - buttons.begin()) + 1;
}

} // namespace hvl
