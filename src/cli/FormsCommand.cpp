// mirelka-cli forms [--json] and forms add FILE: the report forms verify makes reports again
// with, and the registration of a laboratory's own style sheet or template.

#include "cli/Cli.h"
#include "platform/Json.h"
#include "report/Forms.h"

#include <QStringList>

namespace mirelka::cli {

namespace {

// The forms add command. The work is done by registerForm; this function checks that there is one
// argument and turns the result into a line of output or an error.
int add(const QStringList& args, Io& io) {
  CommandLine line(QStringLiteral("forms add"),
                   QStringLiteral("Registers a laboratory's own report form: a style sheet (.xsl) of the HTML report or "
                                  "a template (.odt) of the ODT report, kept under its SHA-256 in the registered forms' "
                                  "folder (forms beside the shared component table: /var/lib/mirelka/forms, or "
                                  "$PUBLIC/Documents/Spectrel/Mirelka/forms where PUBLIC is set), so that verify can make "
                                  "the reports made with it again. A style sheet must be XSLT that loads nothing besides "
                                  "itself (no xsl:import, xsl:include or document()): its hash must cover all of it. "
                                  "Prints the kind, the SHA-256 and the path kept. Exit status: 0 when registered (or "
                                  "registered already), 1 when the file is no form or cannot be read or kept, 2 for a "
                                  "usage error."));
  line.addPositional(QStringLiteral("FILE"), QStringLiteral("The style sheet or template."));
  if (const std::optional<int> stop = line.parse(args, io)) return *stop;
  const QStringList files = line.positional();
  // The message depends on the count alone: no argument gives "no form given", while two
  // arguments, or a single empty one, give "give one form".
  if (files.size() != 1 || files.front().isEmpty())
    return line.usageError(io, files.isEmpty() ? QStringLiteral("no form given") : QStringLiteral("give one form"));
  // These three are filled by registerForm: form and already are used after success, problem after
  // failure.
  Form form;
  bool already = false;
  QString problem;
  if (!registerForm(files.front(), form, already, problem)) {
    io.error(QStringLiteral("mirelka-cli: forms add: '%1': %2").arg(printable(files.front()), printable(problem)));
    return kExitFailure;
  }
  // One line of four tab-separated fields. A form that was there before is a success as well and
  // differs in the first field only, so running the command twice with the same file ends with
  // kExitOk both times.
  io.printLine(QStringLiteral("%1\t%2\t%3\t%4")
                   .arg(already ? QStringLiteral("registered already") : QStringLiteral("registered"),
                        formKindName(form.kind), form.sha256, printable(form.path)));
  return kExitOk;
}

// The forms command without a subcommand. Forms that were found are listed even if there were
// problems with others; the problems follow as errors and decide the exit status.
int list(const QStringList& args, Io& io) {
  CommandLine line(QStringLiteral("forms"),
                   QStringLiteral("Lists the report forms verify can make reports again with: the program's own style "
                                  "sheet and template first ('program'), then the registered ones ('registered'), one "
                                  "line each: origin, kind (style-sheet or template), SHA-256, path. A file of the "
                                  "registered folder that is no form is named on standard error. Exit status: 0, or 1 "
                                  "when a form could not be read, 2 for a usage error."));
  line.addOption({.name = QStringLiteral("json"),
                  .description = QStringLiteral("Prints one JSON array of {origin, kind, sha256, path}.")});
  if (const std::optional<int> stop = line.parse(args, io)) return *stop;
  if (!line.positional().isEmpty())
    return line.usageError(io, QStringLiteral("unexpected argument '%1'").arg(line.positional().first()));
  // Runs parallel to forms: registered[i] tells the origin of forms[i]. Both come from the same
  // knownForms call, and sorting or filtering one without the other would give forms the wrong
  // origin.
  std::vector<bool> registered;
  QStringList problems;
  const std::vector<Form> forms = knownForms(registered, problems);
  // Holds registered by reference and reads it at the time of the call, without a range check, so
  // i must be an index into forms.
  const auto origin = [&registered](size_t i) {
    return registered[i] ? QStringLiteral("registered") : QStringLiteral("program");
  };
  // An empty list gives an empty array here and no lines at all in the text form. The path goes
  // into the JSON unchanged, whereas the text passes it through printable.
  if (line.isSet(QStringLiteral("json"))) {
    JsonWriter w;
    w.beginArray();
    for (size_t i = 0; i < forms.size(); ++i)
      w.beginObject()
          .key("origin").value(origin(i))
          .key("kind").value(formKindName(forms[i].kind))
          .key("sha256").value(forms[i].sha256)
          .key("path").value(forms[i].path)
          .endObject();
    w.endArray();
    io.out += w.str();
  } else {
    for (size_t i = 0; i < forms.size(); ++i)
      io.printLine(QStringLiteral("%1\t%2\t%3\t%4")
                       .arg(origin(i), formKindName(forms[i].kind), forms[i].sha256, printable(forms[i].path)));
  }
  // Written after the list in both formats, so the JSON stays one document and the problems do not
  // get into it. One problem is enough for kExitFailure.
  for (const QString& p : problems) io.error(QStringLiteral("mirelka-cli: forms: ") + printable(p));
  return problems.isEmpty() ? kExitOk : kExitFailure;
}

}  // namespace

// "add" is a subcommand only as the first argument, and it is removed before add parses the rest.
// Everything else goes to list, also an empty argument list; a word such as "remove" ends there as
// an unexpected argument.
int runForms(const QStringList& args, Io& io) {
  if (!args.isEmpty() && args[0] == QStringLiteral("add")) return add(args.mid(1), io);
  return list(args, io);
}

}  // namespace mirelka::cli
