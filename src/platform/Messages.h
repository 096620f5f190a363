#pragma once

#include <QString>

#include <vector>

namespace mirelka {

enum class MessageIcon { None, Error, Warning, Information, Question };
// YesNoDefaultNo: Yes and No with No the default button (Enter answers No), for a question
// whose careless answer must be the safe one.
enum class MessageButtons { Ok, OkCancel, YesNo, YesNoCancel, YesNoDefaultNo };
enum class MessageAnswer { Ok, Cancel, Yes, No };

// The operator's message boxes. The desktop program shows them as dialogs; the command
// line writes them to standard error; tests record them.
class Messages {
 public:
  virtual ~Messages() = default;
  virtual MessageAnswer show(const QString& text, const QString& caption, MessageIcon icon,
                             MessageButtons buttons) = 0;
};

// The process-wide message sink. Until one is installed, messages go to standard error.
Messages& messages();
// Installs a sink (not owned; nullptr restores standard error) and returns the previous.
Messages* installMessages(Messages* sink);

// Shows a message with an OK button.
inline void showMessage(const QString& text, const QString& caption, MessageIcon icon) {
  messages().show(text, caption, icon, MessageButtons::Ok);
}

// Writes every message to standard error as one line: "caption: text" (CR LF folded).
class StderrMessages : public Messages {
 public:
  MessageAnswer show(const QString& text, const QString& caption, MessageIcon icon,
                     MessageButtons buttons) override;
};

// Records every message and answers with a preset answer (OK by default).
class RecordingMessages : public Messages {
 public:
  struct Entry {
    QString text;
    QString caption;
    MessageIcon icon;
    MessageButtons buttons;
  };
  MessageAnswer show(const QString& text, const QString& caption, MessageIcon icon,
                     MessageButtons buttons) override {
    entries.push_back({text, caption, icon, buttons});
    return answer;
  }
  std::vector<Entry> entries;
  MessageAnswer answer = MessageAnswer::Ok;
};

// Passes every message on to another sink, except that each text given to skip() is
// swallowed once, the next time it comes (a failure just told, met again at once).
class OnceMessages : public Messages {
 public:
  explicit OnceMessages(Messages& next) : next_(next) {}
  void skip(const QString& text) { skipped_.push_back(text); }
  MessageAnswer show(const QString& text, const QString& caption, MessageIcon icon, MessageButtons buttons) override;

 private:
  Messages& next_;
  std::vector<QString> skipped_;
};

// Installs a sink for the lifetime of the scope.
class ScopedMessages {
 public:
  explicit ScopedMessages(Messages& sink) : previous_(installMessages(&sink)) {}
  ~ScopedMessages() { installMessages(previous_); }
  ScopedMessages(const ScopedMessages&) = delete;
  ScopedMessages& operator=(const ScopedMessages&) = delete;

 private:
  Messages* previous_;
};

}  // namespace mirelka
