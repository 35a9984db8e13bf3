#pragma once

#include "composer/ComposerController.h"

#include <QtQml/qqml.h>

namespace pallix {

// The parts of a composer live in the view-free library and are made by ComposerModel; the views
// read them by these names (and the formatting part's InlineFormat values as ComposerFormatting.Bold).
struct ComposerControllerForeign {
    Q_GADGET
    QML_FOREIGN(pallix::ComposerController)
    QML_ANONYMOUS
};

struct ComposerAttachmentsForeign {
    Q_GADGET
    QML_FOREIGN(pallix::ComposerAttachments)
    QML_NAMED_ELEMENT(ComposerAttachments)
    QML_UNCREATABLE("Made by ComposerModel")
};

struct ComposerCompletionForeign {
    Q_GADGET
    QML_FOREIGN(pallix::ComposerCompletion)
    QML_NAMED_ELEMENT(ComposerCompletion)
    QML_UNCREATABLE("Made by ComposerModel")
};

struct ComposerFormattingForeign {
    Q_GADGET
    QML_FOREIGN(pallix::ComposerFormatting)
    QML_NAMED_ELEMENT(ComposerFormatting)
    QML_UNCREATABLE("Made by ComposerModel")
};

struct ComposerAttachmentListModelForeign {
    Q_GADGET
    QML_FOREIGN(pallix::ComposerAttachmentListModel)
    QML_ANONYMOUS
};

struct ComposerBlockListModelForeign {
    Q_GADGET
    QML_FOREIGN(pallix::ComposerBlockListModel)
    QML_ANONYMOUS
};

} // namespace pallix
