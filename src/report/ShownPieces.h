#pragma once

// What a report shows a reader, piece by piece: the text of every cell, heading and paragraph
// of its page, of its ODT's text and of its data, each labelled with what it is. verify
// compares a report's pieces with those of the report made again, to name the figures that
// differ; the verdict itself is the whole document's (DocumentCompare.h).

#include <QByteArray>
#include <QString>
#include <QStringView>

#include <cstddef>
#include <vector>

struct _xmlDoc;
struct _xmlNode;

namespace mirelka {

struct VerifiedLine;

// One piece of what a report shows: a table cell, a paragraph, a heading, or one text of
// the report data; and what it is, for the operator.
struct Shown {
  QString label;
  QString text;
};

// The most pieces a report may show beyond those of the report made again: a page of
// millions of cells is refused rather than held in memory piece by piece.
inline constexpr size_t kSpareShown = 4096;

// Whether an element has that (local) name.
bool named(_xmlNode* node, const char* name);

// The pieces of an HTML page as a reader sees them; false when it holds more than `most`
// (or a piece far too long).
bool pagePieces(const QByteArray& bytes, size_t most, std::vector<Shown>& pieces);
// The pieces of an ODT's text (content.xml); false when it holds more than `most`.
bool documentPieces(const _xmlDoc* content, size_t most, std::vector<Shown>& pieces);
// The texts of the report data, each named for the operator (the recorded result lines and
// convergence left to the comparison of lines); false when it holds more than `most`.
bool dataPieces(const _xmlDoc* data, size_t most, std::vector<Shown>& pieces);

// Compares what a report shows with what the report made again shows, piece by piece, each
// difference a line named with what and `where`.
void compareShown(const std::vector<Shown>& want, const std::vector<Shown>& got, const QString& where,
                  std::vector<VerifiedLine>& lines);

}  // namespace mirelka
