#include "CodeBlockCopier.h"

namespace pallix {

namespace {
Clock* s_clock = nullptr;
}

CodeBlockCopier::CodeBlockCopier(QObject* parent)
    : CodeCopyState(s_clock ? *s_clock : Clock::system(), parent) {}

void CodeBlockCopier::setClock(Clock* clock) {
    s_clock = clock;
}

} // namespace pallix
