#pragma once

#include <functional>

class QWidget;

// The program's help: a German manual in HTML, shipped inside the program,
// shown in a help window of its own. Topics are anchors named by their
// number; the receipt book asks for topic 100.
namespace Help
{

inline constexpr char FileName[] = "Ze-Rendalix.html";

void showTopic(QWidget* parent, int topic);

// Tests: record the topics asked for instead of opening the window.
void setHandlerForTesting(std::function<void(int topic)> handler);

} // namespace Help
