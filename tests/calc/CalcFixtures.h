#pragma once

#include "calc/CCalcSet.h"
#include "components/ComponentTable.h"
#include "platform/Messages.h"
#include "platform/NumericConventions.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace mirelka::test {

struct Peak {
  const char16_t* name;
  double concentration;
  double area;
};

// A chromatogram as the calculation sees it: peaks with names, concentrations and areas.
inline CChmFile chromatogram(std::initializer_list<Peak> peaks) {
  CChmFile file;
  for (const Peak& p : peaks) {
    PeakRecord record;
    record.name = QString::fromUtf16(p.name);
    record.concentration = p.concentration;
    record.area = p.area;
    file.peaks.peaks.push_back(record);
  }
  return file;
}

struct Component {
  const char16_t* name;
  double coef;
  int group;
};

inline CResultTable resultTable(std::initializer_list<Component> components) {
  ComponentTable table;
  int id = 1;
  for (const Component& c : components)
    table.records.push_back({id++, QString::fromUtf16(c.name), QStringLiteral("---"), c.coef, c.group});
  CResultTable results;
  results.BuildFrom(table);
  return results;
}

// A calculation set with its messages recorded; the numeric convention is restored after
// each test.
class CalcFixture : public ::testing::Test {
 protected:
  CCalcSet set;
  RecordingMessages messages;
  ScopedMessages scope{messages};
  NumericConventionGuard conventions;
};

}  // namespace mirelka::test
