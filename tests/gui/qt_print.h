// Lets GoogleTest print Qt strings in its failure messages.
#pragma once

#include <ostream>

#include <QString>
#include <QStringList>

inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }
inline void PrintTo(const QStringList& l, std::ostream* os) {
  *os << '{';
  for (const auto& s : l) *os << " \"" << s.toStdString() << '"';
  *os << " }";
}
