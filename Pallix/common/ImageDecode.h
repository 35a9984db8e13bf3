#pragma once

#include <QByteArray>
#include <QImage>

namespace pallix {

// The one image decoder of the app (avatars, logos, attachments, link previews). Decodes straight
// to a bitmap whose longer side is at most maxPixelSize (> 0; 0 keeps the size), with the image's
// own orientation applied and only the first frame. A null image for bytes that are no image or
// would need an unreasonable amount of memory. Safe to run off the GUI thread.
QImage decodeImage(const QByteArray& bytes, int maxPixelSize = 0);

// Whether bytes whose reader declares that size may be decoded at all: false past a pixel budget
// (a tighter one for GIF, whose screen size is read from the bytes themselves).
bool withinPixelBudget(const QByteArray& bytes, QSize declared);

} // namespace pallix
