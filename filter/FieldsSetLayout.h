#pragma once

#include <QRect>
#include <QSize>
#include <array>
#include <vector>

// Where the rows of a panel of conditions go, as a function of the room
// there is: from the measured captions and field widths to the rectangles
// of every caption, entry field and comment, with no widget involved. The
// panel applies the result in one step of its own.
namespace FieldsSetLayout
{

struct Metrics {
    int editCharWidth = 8;  // "A" in the entry fields' font
    int editRowHeight = 20; // an entry field's row, step height included
    int gap = 6;            // "A" in the captions' font: between all row elements
    int textRowHeight = 15; // a caption's row, step height included
    int step = 20;          // from one row to the next
    int stepHeight = 2;     // the room between rows
    int editTop = 0;        // within a row
    int captionTop = 0;
    int editShift = 0; // the two-line patterns: fields and "von"/"bis" one text row down
};

// One visible condition with entry fields, measured.
struct Row {
    int captionWidth = 0;
    int withWidth = -1; // the "von" caption; -1: none
    int onWidth = -1;   // the "bis" caption; -1: none
    bool twoValues = false;
    int displayWidth = 10;   // characters of an entry field
    bool button = false;     // a button inside the field (ellipsis or lookup)
    bool keepButton = false; // the ellipsis button stays when the field shrinks
    bool commentVisible = false;
    int commentWidth = 0; // characters
};

struct Input {
    Metrics metrics;
    bool formatted = true; // the entry fields start in one column
    bool twoLine = false;  // the caption above its fields
    bool autoEditWidth = true;
    int largestWidth = 0; // the room for the content, scroll box frame included
    int largestHeight = 0;
    int minContentWidth = 0;
    int frame = 2;            // the scroll box's frame, both sides
    int scrollBar = 16;       // a scroll bar's breadth
    bool verticalBar = false; // a vertical scroll bar takes its breadth from the width
    std::vector<Row> rows;
};

// An empty rectangle: no such control in the row.
struct RowPlace {
    QRect caption, with, on;
    std::array<QRect, 2> edit;
    std::array<QRect, 2> comment;
};

struct Result {
    std::vector<RowPlace> rows;
    QSize content;
};

Result arrange(const Input& input);

// The scroll bars a content needs within the largest size: each takes its
// breadth from the room of the other.
struct Bars {
    bool vertical = false;
    bool horizontal = false;
};
Bars scrollBars(QSize content, int frame, int scrollBar, int largestWidth, int largestHeight);

// The size the host is asked for: the content with its frame and the scroll
// bars it needs, at most the largest size.
QSize hostSize(QSize content, Bars bars, int frame, int scrollBar, int largestWidth, int largestHeight);

} // namespace FieldsSetLayout
