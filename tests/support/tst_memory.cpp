// The allocator's pools: threads that allocate at the same time share a few pools instead of each
// keeping one (and the free memory in it) for itself.
#include "support/Memory.h"

#include <QtTest>

#include <malloc.h>

#include <barrier>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

using namespace pallix;

namespace {

// The allocator's pools as it reports them (one "<heap nr=...>" each).
int allocatorPools() {
    char* text = nullptr;
    size_t size = 0;
    FILE* out = open_memstream(&text, &size);
    if (!out) {
        return -1;
    }
    malloc_info(0, out);
    std::fclose(out);
    const QByteArray info(text, qsizetype(size));
    std::free(text);
    return int(info.count("<heap nr="));
}

} // namespace

class TestMemory : public QObject {
    Q_OBJECT

private slots:
    void threadsAllocatingTogetherShareTwoPools() {
        if (qEnvironmentVariableIsSet("MALLOC_ARENA_MAX")) {
            QSKIP("the environment sets the allocator's pools");
        }
        limitAllocatorPools();
        // Each thread allocates while all the others hold what they allocated: by default each
        // would be handed a pool of its own.
        constexpr int threads = 8;
        std::barrier allocated(threads + 1);
        std::barrier counted(threads + 1);
        std::vector<void*> blocks(threads, nullptr);
        std::vector<std::thread> workers;
        for (int i = 0; i < threads; ++i) {
            workers.emplace_back([&, i] {
                blocks[i] = std::malloc(64 * 1024);
                allocated.arrive_and_wait();
                counted.arrive_and_wait();
            });
        }
        allocated.arrive_and_wait();
        const int pools = allocatorPools();
        counted.arrive_and_wait();
        for (std::thread& worker : workers) {
            worker.join();
        }
        for (void* block : blocks) {
            std::free(block);
        }
        QVERIFY(pools > 0);
        QCOMPARE_LE(pools, 2);
    }
};

QTEST_GUILESS_MAIN(TestMemory)
#include "tst_memory.moc"
