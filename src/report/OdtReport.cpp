#include "report/OdtReport.h"

#include "calc/CCalcSet.h"
#include "platform/Program.h"
#include "report/ReportData.h"

#include <string>

namespace mirelka {

namespace {

void addText(pugi::xml_node parent, const char* name, const QString& value) {
  parent.append_child(name).append_child(pugi::node_pcdata).set_value(value.toUtf8().constData());
}

void addFileList(pugi::xml_node root, const char* name, const ChromatogramMap& group) {
  pugi::xml_node table = root.append_child(name);
  if (group.empty()) {
    addText(table.append_child("row"), "file", QStringLiteral("----"));
    return;
  }
  for (const auto& entry : group) addText(table.append_child("row"), "file", entry.first);
}

}  // namespace

WriteOutcome writeOdtData(const pugi::xml_document& document, const QString& outputPath) {
  struct Writer : pugi::xml_writer {
    QByteArray bytes;
    void write(const void* data, size_t size) override {
      bytes.append(static_cast<const char*>(data), static_cast<qsizetype>(size));
    }
  } writer;
  // The texts without the control characters XML 1.0 forbids, as the document has them.
  pugi::xml_document clean;
  clean.reset(document);
  struct Cleaner : pugi::xml_tree_walker {
    bool for_each(pugi::xml_node& node) override {
      if (node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata) {
        std::string kept;
        for (const char* c = node.value(); *c; ++c) {
          const auto byte = static_cast<unsigned char>(*c);
          if (byte >= 0x20 || byte == '\t' || byte == '\n' || byte == '\r') kept += *c;
        }
        node.set_value(kept.c_str());
      }
      return true;
    }
  } cleaner;
  clean.traverse(cleaner);
  clean.save(writer);
  if (writer.bytes.isEmpty()) return WriteOutcome::failure(QStringLiteral("Не удалось составить данные отчёта."));
  return writeFileWhole(outputPath, writer.bytes);
}

QString odtDateCreatedText(const QDateTime& now) {
  if (!now.isValid()) return QString();
  return now.toString(QStringLiteral("dd.MM.yyyy, HH:mm:ss"));
}

QString odtDefaultFileName(const QDateTime& now) {
  const bool ok = now.isValid();
  const QDate d = now.date();
  const QTime t = now.time();
  const auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
  return QStringLiteral("Report02_%1%2%3_%4%5%6")
      .arg(ok ? d.day() : 0)
      .arg(two(ok ? d.month() : 0))
      .arg(ok ? d.year() : 0)
      .arg(ok ? two(t.hour()) : QStringLiteral("-1"))
      .arg(ok ? two(t.minute()) : QStringLiteral("-1"))
      .arg(ok ? two(t.second()) : QStringLiteral("-1"));
}

QString odtTemplatePath() { return programDataFile(QStringLiteral("Mirelka.odt")); }

void buildOdtTree(pugi::xml_document& document, const CCalcSet& set, const QDateTime& now) {
  pugi::xml_node declaration = document.append_child(pugi::node_declaration);
  declaration.set_name("xml");
  declaration.append_attribute("version").set_value("1.0");
  declaration.append_attribute("encoding").set_value("utf-8");
  pugi::xml_node root = document.append_child("root");
  addText(root, "DateCreated", odtDateCreatedText(now));
  addFileList(root, "Table1", set.calibration);
  addFileList(root, "Table2", set.withoutCartridge);
  addFileList(root, "Table3", set.withCartridge);
  addText(root, "PressureGrad", set.pressureGradText);
  addText(root, "PressureAn", set.pressureAnText);
  addText(root, "OptionAn",
          set.mode == 0 ? QStringLiteral("Воздух рабочей зоны") : QStringLiteral("Атмосферный воздух"));
  pugi::xml_node results = root.append_child("Table4");
  for (const ReportRow& r : reportResultRows(set)) {
    pugi::xml_node row = results.append_child("row");
    addText(row, "comp", r.comp);
    addText(row, "conc", reportValueText(r.value));
  }
}

}  // namespace mirelka
