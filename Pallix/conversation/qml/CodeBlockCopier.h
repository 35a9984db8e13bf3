#pragma once

#include "common/CopyActions.h"

#include <QtQml/qqmlregistration.h>

namespace pallix {

// The "Copy"/"Copied" button state of one code block.
class CodeBlockCopier : public pallix::CodeCopyState {
    Q_OBJECT
    QML_ELEMENT
public:
    explicit CodeBlockCopier(QObject* parent = nullptr);
    // Tests run the two-second reset on a manual clock.
    static void setClock(Clock* clock);
};

} // namespace pallix
