/*
 * Counts and cuts text by grapheme clusters through one shared walk, so a letter with its
 * combining accents counts once, and compares texts after canonical decomposition.
 */
#include "rooms/RoomDetailsText.h"

#include <QTextBoundaryFinder>

namespace pallix {

namespace {

// The position after `limit` clusters, or -1 when the text holds no more than that.
qsizetype boundaryAfter(const QString& text, int limit, int* count) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int n = 0;
    while (finder.toNextBoundary() != -1) {
        ++n;
        // Text must remain after the boundary: with limit 3, a text of exactly 3 clusters runs on
        // to -1 and stays whole.
        if (n == limit && finder.position() < text.size()) {
            if (count) {
                *count = n;
            }
            return finder.position();
        }
    }
    if (count) {
        *count = n;
    }
    return -1;
}

} // namespace

int graphemeCount(const QString& text) {
    int n = 0;
    // A limit of -1 never matches n, so the walk covers the whole text.
    boundaryAfter(text, -1, &n);
    return n;
}

QString truncateGraphemes(const QString& text, int limit) {
    if (limit <= 0) {
        return QString();
    }
    const qsizetype end = boundaryAfter(text, limit, nullptr);
    return end < 0 ? text : text.left(end);
}

bool sameText(const QString& a, const QString& b) {
    return a == b || a.normalized(QString::NormalizationForm_D) == b.normalized(QString::NormalizationForm_D);
}

} // namespace pallix
