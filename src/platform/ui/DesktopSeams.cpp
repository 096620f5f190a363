#include "platform/ui/DesktopSeams.h"

#include "platform/ui/ModalDialogs.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QProcess>
#include <QTimer>

namespace mirelka {

MessageAnswer DialogMessages::show(const QString& text, const QString& caption, MessageIcon icon,
                                   MessageButtons buttons) {
  QMessageBox box(QApplication::activeWindow());
  box.setWindowTitle(caption);
  // Texts hold file names, which are never markup.
  box.setTextFormat(Qt::PlainText);
  box.setText(text);
  switch (icon) {
    case MessageIcon::Error: box.setIcon(QMessageBox::Critical); break;
    case MessageIcon::Warning: box.setIcon(QMessageBox::Warning); break;
    case MessageIcon::Information: box.setIcon(QMessageBox::Information); break;
    case MessageIcon::Question: box.setIcon(QMessageBox::Question); break;
    case MessageIcon::None: box.setIcon(QMessageBox::NoIcon); break;
  }
  switch (buttons) {
    case MessageButtons::Ok: box.setStandardButtons(QMessageBox::Ok); break;
    case MessageButtons::OkCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
    case MessageButtons::YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
    case MessageButtons::YesNoCancel:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
      break;
    case MessageButtons::YesNoDefaultNo:
      box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
      box.setDefaultButton(QMessageBox::No);
      break;
  }
  runModal(box);
  // A box closed without a button (Escape, the window's close button) answers as its
  // cancelling button would.
  QAbstractButton* clicked = box.clickedButton();
  const QMessageBox::StandardButton pressed = clicked ? box.standardButton(clicked) : QMessageBox::NoButton;
  switch (pressed) {
    case QMessageBox::Cancel: return MessageAnswer::Cancel;
    case QMessageBox::Yes: return MessageAnswer::Yes;
    case QMessageBox::No: return MessageAnswer::No;
    case QMessageBox::Ok: return MessageAnswer::Ok;
    default:
      switch (buttons) {
        case MessageButtons::Ok: return MessageAnswer::Ok;
        case MessageButtons::YesNo:
        case MessageButtons::YesNoDefaultNo: return MessageAnswer::No;
        default: return MessageAnswer::Cancel;
      }
  }
}

bool DesktopShell::open(const QString& path) {
  // The process lives until the opener has ended, whether or not this shell still does.
  auto* process = new QProcess;
  process->setProgram(opener_);
  process->setArguments({path});
  // The opener's own chatter is of no use to the operator; its exit status tells.
  process->setStandardOutputFile(QProcess::nullDevice());
  process->setStandardErrorFile(QProcess::nullDevice());
  std::shared_ptr<int> running = running_;
  ++*running;
  const auto ended = [process, running, path](bool ok) {
    --*running;
    process->deleteLater();
    if (!ok) tellCannotOpen(path);
  };
  QObject::connect(process, &QProcess::finished, process, [ended](int code, QProcess::ExitStatus status) {
    ended(status == QProcess::NormalExit && code == 0);
  });
  QObject::connect(process, &QProcess::errorOccurred, process, [process, ended](QProcess::ProcessError error) {
    // Only a start that failed ends here without a finished signal to follow. It is told
    // once the caller has returned, as every other outcome is.
    if (error == QProcess::FailedToStart) QTimer::singleShot(0, process, [ended] { ended(false); });
  });
  process->start();
  return true;
}

}  // namespace mirelka
