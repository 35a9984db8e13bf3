/*
 * Drives the sealed per-account snapshot cache through real files in a temporary folder, and
 * checks what it writes, what it refuses to load and which of several overlapping calls takes
 * effect. A new folder and cache are made before each test function and data row, so neither
 * carries state over. Small helpers turn the cache's tasks into plain results, while the tests
 * about overlap keep the tasks themselves and hold the global thread pool busy until their calls
 * are queued. Damaged files are made by sealing or editing bytes directly, around the cache's own
 * save.
 */
#include "accounts/LocalMessageCache.h"

#include "SnapshotFixture.h"
#include "TestKit.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSemaphore>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QThreadPool>

using namespace pallix;

namespace {

const QString ann = QStringLiteral("u1@space.test");
const QString bo = QStringLiteral("u2@space.test");

QByteArray keyOf(char fill) {
    return QByteArray(LocalMessageCache::keyBytes, fill);
}

// A file that cannot be opened reads as empty, so a missing file and an empty one look the same to
// callers.
QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The parent folder must exist already, as QFile does not create it. A failed check marks the test
// as failed but returns from this helper alone; the caller runs on.
void writeAll(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// Waits for the result, so two calls to this helper never overlap. Tests that need overlapping
// loads call the cache directly and keep the tasks.
std::optional<CachedConversationState> load(LocalMessageCache& cache, const QString& account,
                                            const QByteArray& key) {
    return testkit::run(cache.load(account, key));
}

bool save(LocalMessageCache& cache, const CachedConversationState& state, const QByteArray& key) {
    return testkit::run(cache.save(state, key));
}

// A state whose JSON is exactly `size` bytes: the filler grows one message's text.
CachedConversationState stateWithJsonSize(const QString& account, qint64 size) {
    // The text is emptied before measuring, so that base counts everything except the filler. Each
    // 'x' takes one byte in UTF-8 and needs no JSON escape: with a base of 1,000 bytes and a size
    // of 1,200, 200 of them are added. The size must be at least the base.
    CachedConversationState state = fixture::conversation(account);
    state.messages[QStringLiteral("r2")][0].text.clear();
    const qint64 base = encode(state).size();
    state.messages[QStringLiteral("r2")][0].text = QString(size - base, QLatin1Char('x'));
    return state;
}

// Holds the global pool to one busy thread, so that the work queued meanwhile waits, in order,
// until release(); the pool's size comes back at the end of the scope.
class HeldPool {
public:
    HeldPool()
        : m_pool(QThreadPool::globalInstance())
        , m_threads(m_pool->maxThreadCount()) {
        // With a limit of one thread, the blocking task started next takes up the whole pool, and
        // tasks of equal priority queued later run one after another.
        m_pool->setMaxThreadCount(1);
        m_pool->start([this] { m_gate.acquire(); });
    }
    ~HeldPool() {
        // Releasing here as well frees the pool when a failed check leaves the test early;
        // otherwise the blocked task would hold its thread for good.
        release();
        m_pool->setMaxThreadCount(m_threads);
    }
    HeldPool(const HeldPool&) = delete;
    HeldPool& operator=(const HeldPool&) = delete;
    void release() {
        // Tests release by hand and the destructor calls this again, so the flag keeps it to a
        // single permit.
        if (!m_released) {
            m_released = true;
            m_gate.release();
        }
    }

private:
    QThreadPool* m_pool;
    int m_threads;
    // Starts with no permits, so the task's acquire() blocks until release() adds one.
    QSemaphore m_gate;
    bool m_released = false;
};

} // namespace

class TestSnapshot : public QObject {
    Q_OBJECT
private slots:
    void init();
    void roundTripKeepsEveryField_data();
    void roundTripKeepsEveryField();
    void filesThatNeverLoad_data();
    void filesThatNeverLoad();
    void readSizeLimit_data();
    void readSizeLimit();
    void writeSizeLimitKeepsTheOlderFile();
    void removedAccountsStayWithoutSnapshotUntilReadmitted();
    void eachSaveHasItsOwnNonce();
    void anOverlappingOlderSaveNeverWinsOverANewerOne();
    void savesAreMadeAndWrittenOffTheCallingThread();
    void overlappingLoadsShareOneRead();
    void folderIsMadePrivate();
    void fileNameIsTheHexDigestOfTheAccount();
    void keyRules_data();
    void keyRules();
    void defaultFolderIsInTheAppDataLocation();

private:
    // Declared before the cache and so destroyed after it: the folder outlasts the object that
    // uses it.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<LocalMessageCache> m_cache;
    // Neither of the two lower levels exists in a new temporary folder. Tests that begin with a
    // save rely on the cache to make them; those that write a file first call mkpath().
    QString folder() const { return m_dir->path() + QStringLiteral("/data/PallixConversations"); }
};

void TestSnapshot::init() {
    // The folder comes first because folder() reads its path when the cache is constructed.
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_cache = std::make_unique<LocalMessageCache>(folder());
}

void TestSnapshot::roundTripKeepsEveryField_data() {
    QTest::addColumn<bool>("withUserAndRoom");
    QTest::newRow("user and selected room") << true;
    QTest::newRow("neither user nor selected room") << false;
}

void TestSnapshot::roundTripKeepsEveryField() {
    QFETCH(bool, withUserAndRoom);
    CachedConversationState state = fixture::conversation(ann);
    if (!withUserAndRoom) {
        state.user.reset();
        state.selectedRoomID.reset();
    }
    QVERIFY(save(*m_cache, state, keyOf('k')));

    const auto loaded = load(*m_cache, ann, keyOf('k'));
    QVERIFY(loaded.has_value());
    QVERIFY(*loaded == state);
    QCOMPARE(loaded->user.has_value(), withUserAndRoom);

    // The file is exactly nonce + JSON + tag, and an absent value leaves its key out entirely.
    const QByteArray box = readAll(m_cache->filePath(ann));
    const QByteArray json = encode(state);
    // The 28 extra bytes are a 12-byte nonce in front and a 16-byte tag behind; the sealed text is
    // as long as the JSON itself.
    QCOMPARE(box.size(), json.size() + 28);
    const auto plain = LocalMessageCache::open(box, keyOf('k'), ann.toUtf8());
    QVERIFY(plain.has_value());
    const Json object = Json::parse(plain->toStdString());
    QCOMPARE(object.contains("user"), withUserAndRoom);
    QCOMPARE(object.contains("selectedRoomID"), withUserAndRoom);
    // The quarter second shows that fractions survive. QCOMPARE allows doubles a relative
    // difference of about 1e-12, here less than a thousandth of a second, so a time rounded to
    // whole seconds would fail.
    QVERIFY(object.at("savedAt").is_number_float());
    QCOMPARE(object.at("savedAt").get<double>(), 789'042'615.25); // seconds since 2001-01-01 UTC

    // The mask keeps the owner, user, group and other digits. The expected value is 0x6600: read
    // and write for the owner, who is also the current user, and nothing for group or others.
    QCOMPARE(QFileInfo(m_cache->filePath(ann)).permissions() & 0x7777,
             QFile::ReadOwner | QFile::WriteOwner | QFile::ReadUser | QFile::WriteUser);
}

void TestSnapshot::filesThatNeverLoad_data() {
    QTest::addColumn<QString>("damage");
    QTest::newRow("wrong key") << "wrong key";
    QTest::newRow("another account's file") << "copied";
    QTest::newRow("truncated") << "truncated";
    QTest::newRow("one byte changed") << "flipped";
    QTest::newRow("empty file") << "empty";
    QTest::newRow("shorter than nonce and tag") << "27 bytes";
    QTest::newRow("version 2") << "version 2";
    QTest::newRow("sealed for this account, says another") << "other accountID";
    QTest::newRow("authentic bytes that are not the record") << "not json";
}

// Each row starts from a good file and spoils one thing: the bytes, the key or the account asked
// for. A row whose text matches no branch would leave the good file in place, and the final check
// would then fail.
void TestSnapshot::filesThatNeverLoad() {
    QFETCH(QString, damage);
    // Besides giving the bytes to damage, this save creates the folder that writeAll() needs.
    QVERIFY(save(*m_cache, fixture::conversation(ann), keyOf('k')));
    const QString annFile = m_cache->filePath(ann);
    QByteArray key = keyOf('k');
    QString account = ann;
    const QByteArray box = readAll(annFile);

    // Authentic files for bo whose content is wrong.
    auto sealForBo = [&](const QByteArray& plaintext) {
        // Sealed with the right key and under Bo's own name, so decryption succeeds and the
        // refusal has to come from a check of the content.
        writeAll(m_cache->filePath(bo), *LocalMessageCache::seal(plaintext, key, bo.toUtf8()));
        account = bo;
    };

    if (damage == "wrong key") {
        key = keyOf('w');
    } else if (damage == "copied") {
        writeAll(m_cache->filePath(bo), box);
        account = bo;
    } else if (damage == "truncated") {
        writeAll(annFile, box.left(box.size() - 1));
    } else if (damage == "flipped") {
        QByteArray changed = box;
        // XOR with 1 always changes the byte. In a box longer than 32 bytes the middle lies
        // between nonce and tag, so it is sealed text that is altered: for 1,028 bytes it is index
        // 514.
        changed[changed.size() / 2] = char(changed[changed.size() / 2] ^ 0x01);
        writeAll(annFile, changed);
    } else if (damage == "empty") {
        writeAll(annFile, {});
    } else if (damage == "27 bytes") {
        // One byte less than the 28 that nonce and tag need with no text at all.
        writeAll(annFile, box.left(27));
    } else if (damage == "version 2") {
        CachedConversationState state = fixture::conversation(bo);
        state.version = 2;
        sealForBo(encode(state));
    } else if (damage == "other accountID") {
        sealForBo(encode(fixture::conversation(ann)));
    } else if (damage == "not json") {
        // The version is acceptable but the object is never closed, so parsing has to fail without
        // an exception reaching the caller.
        sealForBo(QByteArray("{\"version\":1,"));
    }
    QVERIFY(!load(*m_cache, account, key).has_value());
}

void TestSnapshot::readSizeLimit_data() {
    QTest::addColumn<qint64>("fileSize");
    QTest::addColumn<bool>("loads");
    QTest::newRow("exactly the limit") << LocalMessageCache::maxBytes << true;
    QTest::newRow("one byte over") << LocalMessageCache::maxBytes + 1 << false;
}

// The file is sealed here directly because save() has a lower limit of its own. Both rows hold
// valid content under the right key, which leaves the size as the one reason to refuse.
void TestSnapshot::readSizeLimit() {
    QFETCH(qint64, fileSize);
    QFETCH(bool, loads);
    // The JSON decoder takes trailing white space, so the sealed text can be sized exactly.
    QVERIFY(QDir().mkpath(folder()));
    CachedConversationState state = fixture::conversation(ann);
    QByteArray json = encode(state);
    // Nonce and tag take 28 bytes of the file, so at the limit of 25,165,824 the padded text is
    // 25,165,796 bytes long.
    json.append(QByteArray(fileSize - 28 - json.size(), ' '));
    writeAll(m_cache->filePath(ann), *LocalMessageCache::seal(json, keyOf('k'), ann.toUtf8()));
    QCOMPARE(QFileInfo(m_cache->filePath(ann)).size(), fileSize);
    const auto loaded = load(*m_cache, ann, keyOf('k'));
    QCOMPARE(loaded.has_value(), loads);
}

void TestSnapshot::writeSizeLimitKeepsTheOlderFile() {
    // The limit for saving applies to the JSON before sealing. The largest file is then 25,165,759
    // + 28 = 25,165,787 bytes, 37 below the limit for reading, so a snapshot that was accepted can
    // also be loaded.
    const qint64 largest = LocalMessageCache::maxBytes - 65; // 25,165,759 bytes of JSON
    const CachedConversationState fits = stateWithJsonSize(ann, largest);
    QCOMPARE(encode(fits).size(), largest);
    QVERIFY(save(*m_cache, fits, keyOf('k')));
    QCOMPARE(QFileInfo(m_cache->filePath(ann)).size(), largest + 28);

    // A single byte more is refused, and the refusal must come before the file in place is
    // touched.
    const CachedConversationState tooLarge = stateWithJsonSize(ann, largest + 1);
    QVERIFY(!save(*m_cache, tooLarge, keyOf('k')));
    const auto loaded = load(*m_cache, ann, keyOf('k'));
    QVERIFY(loaded.has_value());
    QVERIFY(*loaded == fits);
}

void TestSnapshot::removedAccountsStayWithoutSnapshotUntilReadmitted() {
    const CachedConversationState state = fixture::conversation(ann);
    QVERIFY(save(*m_cache, state, keyOf('k')));
    const QByteArray box = readAll(m_cache->filePath(ann));

    m_cache->remove(ann);
    QVERIFY(!QFile::exists(m_cache->filePath(ann)));
    QVERIFY(!save(*m_cache, state, keyOf('k')));
    QVERIFY(!QFile::exists(m_cache->filePath(ann)));
    // These are the valid bytes saved earlier, so the load below can fail only because the account
    // is marked as removed.
    writeAll(m_cache->filePath(ann), box); // put back by other means
    QVERIFY(!load(*m_cache, ann, keyOf('k')).has_value());

    // Lifts the mark without touching the file, which is why the bytes just put back load again.
    m_cache->readmit(ann);
    QVERIFY(load(*m_cache, ann, keyOf('k')).has_value());
    QVERIFY(save(*m_cache, state, keyOf('k')));

    // A file that never existed: silent, and the account is still marked.
    m_cache->remove(bo);
    QVERIFY(!save(*m_cache, fixture::conversation(bo), keyOf('k')));

    // A save already on its way when the account is removed never brings the file back. The pool
    // is held busy so that the sealing is still pending at the removal.
    HeldPool pool;
    // Ann was readmitted above, so this save starts as an allowed one and is overtaken by the
    // removal while it waits in the queue.
    auto pending = m_cache->save(state, keyOf('k'));
    m_cache->remove(ann);
    pool.release();
    QVERIFY(!testkit::run(std::move(pending)));
    QVERIFY(!QFile::exists(m_cache->filePath(ann)));
}

void TestSnapshot::eachSaveHasItsOwnNonce() {
    const CachedConversationState state = fixture::conversation(ann);
    QVERIFY(save(*m_cache, state, keyOf('k')));
    const QByteArray first = readAll(m_cache->filePath(ann));
    QVERIFY(save(*m_cache, state, keyOf('k')));
    const QByteArray second = readAll(m_cache->filePath(ann));
    // The nonce is the first 12 bytes. State and key are the same in both saves, so a repeated
    // nonce would give two identical files.
    QVERIFY(first.left(12) != second.left(12));
    QVERIFY(first != second);
    QVERIFY(*load(*m_cache, ann, keyOf('k')) == state);
    QVERIFY(*LocalMessageCache::open(first, keyOf('k'), ann.toUtf8()) == encode(state));
}

void TestSnapshot::anOverlappingOlderSaveNeverWinsOverANewerOne() {
    // The older state is much larger, so its sealing usually ends after the newer one's.
    const CachedConversationState older = fixture::conversation(ann, 20'000);
    CachedConversationState newer = fixture::conversation(ann);
    newer.cursor = 9999;
    // Takes its arguments by value, so that they live in the coroutine's frame for as long as both
    // saves run.
    auto both = [](LocalMessageCache* cache, CachedConversationState a, CachedConversationState b,
                   QByteArray key) -> QCoro::Task<void> {
        auto first = cache->save(a, key);
        // Both saves start before either is awaited, and the order of these calls decides which
        // counts as newer. Awaiting the second one first must make no difference.
        auto second = cache->save(b, key);
        co_await std::move(second);
        co_await std::move(first);
    };
    testkit::run(both(m_cache.get(), older, newer, keyOf('k')));
    const auto loaded = load(*m_cache, ann, keyOf('k'));
    QVERIFY(loaded.has_value());
    QCOMPARE(loaded->cursor, 9999);
}

void TestSnapshot::savesAreMadeAndWrittenOffTheCallingThread() {
    const CachedConversationState first = fixture::conversation(ann);
    QVERIFY(save(*m_cache, first, keyOf('k')));
    const QByteArray firstBox = readAll(m_cache->filePath(ann));
    CachedConversationState second = first;
    second.cursor = 9999;

    // A save given up before its turn leaves the file as it was.
    {
        // The inner scope ends before the next HeldPool is made; otherwise that one would take the
        // limit of 1 for the pool's normal size and restore it.
        HeldPool pool;
        CancelSource giveUp;
        auto pending = m_cache->save(second, keyOf('k'), giveUp.token());
        giveUp.cancel();
        pool.release();
        m_cache->waitForWrites();
        QVERIFY(!testkit::run(std::move(pending)));
        QCOMPARE(readAll(m_cache->filePath(ann)), firstBox);
    }

    // The state is made, sealed and put in place on a pool thread: the file is there once the
    // writes have ended, with no event loop run on this thread in between.
    QThread* madeOn = nullptr;
    HeldPool pool;
    auto pending = m_cache->save(
        ann,
        [&] {
            // Runs on a pool thread and writes to a local of the test by reference. It is read
            // only after waitForWrites(), when this call has ended.
            madeOn = QThread::currentThread();
            return second;
        },
        keyOf('k'));
    // The pool is still held, so the call to save() must have returned without making the state or
    // writing anything.
    QCOMPARE(readAll(m_cache->filePath(ann)), firstBox);
    pool.release();
    m_cache->waitForWrites();
    QVERIFY(madeOn != nullptr && madeOn != QThread::currentThread());
    QVERIFY(readAll(m_cache->filePath(ann)) != firstBox);
    // Collected after the file was checked, so that waiting for the task cannot be what put the
    // file in place.
    QVERIFY(testkit::run(std::move(pending)));
    QCOMPARE(load(*m_cache, ann, keyOf('k'))->cursor, 9999);
}

void TestSnapshot::overlappingLoadsShareOneRead() {
    const CachedConversationState first = fixture::conversation(ann);
    CachedConversationState second = first;
    second.cursor = 9999;
    QVERIFY(save(*m_cache, first, keyOf('k')));
    const auto secondBox = LocalMessageCache::seal(encode(second), keyOf('k'), ann.toUtf8());
    QVERIFY(secondBox.has_value());

    // One pool thread, held busy: the first load's read waits, then a task that replaces the file,
    // then whatever the later loads queue. A later load that read the file itself would see the
    // replacement.
    std::optional<CachedConversationState> read;
    std::optional<CachedConversationState> joined;
    std::optional<CachedConversationState> withOtherKey;
    {
        HeldPool pool;
        auto reading = m_cache->load(ann, keyOf('k'));
        const QString path = m_cache->filePath(ann);
        // Queued between the loads on purpose: the order is first read, replacement, then the read
        // with the other key. Path and bytes are captured by value because the task runs later on
        // a pool thread.
        QThreadPool::globalInstance()->start([path, box = *secondBox] { writeAll(path, box); });
        // Same account and same key as the read still waiting, so this load shares its result and
        // gets the first state's cursor.
        auto joining = m_cache->load(ann, keyOf('k'));
        auto otherKey = m_cache->load(ann, keyOf('x'));
        pool.release();
        read = testkit::run(std::move(reading));
        joined = testkit::run(std::move(joining));
        withOtherKey = testkit::run(std::move(otherKey));
    }

    QVERIFY(read.has_value() && joined.has_value());
    QCOMPARE(read->cursor, first.cursor);
    QCOMPARE(joined->cursor, first.cursor);
    QVERIFY(!withOtherKey.has_value()); // read apart, with its own key: the file does not open
    // Once a read has ended, the next load reads the file again.
    QCOMPARE(load(*m_cache, ann, keyOf('k'))->cursor, 9999);
}

void TestSnapshot::folderIsMadePrivate() {
    // A folder that exists with wider permissions is closed again.
    QVERIFY(QDir().mkpath(folder()));
    // The digits are owner, user, group and others, so 0x7755 lets group and others list and enter
    // the folder. The save must bring it to 0x7700.
    QFile::setPermissions(folder(), QFile::Permissions(0x7755));
    QVERIFY(save(*m_cache, fixture::conversation(ann), keyOf('k')));
    QCOMPARE(QFileInfo(folder()).permissions() & 0x7777, QFile::ReadOwner | QFile::WriteOwner |
                                                             QFile::ExeOwner | QFile::ReadUser |
                                                             QFile::WriteUser | QFile::ExeUser);
    // No temporary file is left beside the snapshot.
    QCOMPARE(QDir(folder()).entryList(QDir::Files).size(), 1);
}

void TestSnapshot::fileNameIsTheHexDigestOfTheAccount() {
    // Each byte must give two lower-case digits. Without the leading zeros these four bytes would
    // come out as "a0ff10".
    QCOMPARE(SHA256Digest::hexString(QByteArray::fromHex("0a00ff10")), QStringLiteral("0a00ff10"));
    const QString name = QFileInfo(m_cache->filePath(ann)).fileName();
    const QByteArray digest = QCryptographicHash::hash(ann.toUtf8(), QCryptographicHash::Sha256);
    QCOMPARE(name, QString::fromLatin1(digest.toHex()) + QStringLiteral(".sealed"));
    // A SHA-256 digest has 32 bytes, hence 64 hex digits, and ".sealed" adds 7 characters.
    QCOMPARE(name.size(), 64 + 7);
}

void TestSnapshot::keyRules_data() {
    QTest::addColumn<QString>("stored"); // "" for none
    QTest::addColumn<bool>("readFails");
    QTest::addColumn<bool>("otherWriterWins");
    QTest::addColumn<bool>("create");
    QTest::addColumn<bool>("returnsKey");
    QTest::addColumn<bool>("keepsStored"); // the stored text is unchanged afterwards
    // 32 bytes make 44 Base64 characters, the last one a '=' of padding. The rows cut to 43
    // characters lose just that sign.
    const QString good = QString::fromLatin1(keyOf('s').toBase64());
    QTest::newRow("no key, no create") << "" << false << false << false << false << true;
    QTest::newRow("no key, create") << "" << false << false << true << true << false;
    QTest::newRow("good key") << good << false << false << false << true << true;
    QTest::newRow("unpadded 43 characters") << good.left(43) << false << false << false << false << true;
    QTest::newRow("unpadded, create replaces") << good.left(43) << false << false << true << true << false;
    // 20 + 1 + 23 gives 44 characters again, so a check of the length alone would accept this
    // text.
    QTest::newRow("line break inside")
        << good.left(20) + "\n" + good.mid(20, 23) << false << false << false << false << true;
    // Well-formed Base64 that decodes to 16 bytes instead of 32; with create set it is replaced
    // like any other unusable text.
    QTest::newRow("16 bytes") << QString::fromLatin1(QByteArray(16, 'a').toBase64()) << false << false << true
                              << true << false;
    // A failed read does not show that no key exists. Writing a new one could replace the key that
    // existing snapshots were sealed with.
    QTest::newRow("locked keychain makes nothing") << "" << true << false << true << false << true;
    // The new key was written, but reading it back gives another one, so no key is returned rather
    // than one that the keychain does not hold.
    QTest::newRow("another writer's key stored") << "" << false << true << true << false << false;
}

void TestSnapshot::keyRules() {
    QFETCH(QString, stored);
    QFETCH(bool, readFails);
    QFETCH(bool, otherWriterWins);
    QFETCH(bool, create);
    QFETCH(bool, returnsKey);
    QFETCH(bool, keepsStored);
    fixture::MemoryKeychain keychain;
    const QString name = QStringLiteral("message-cache.") + ann;
    if (!stored.isEmpty()) {
        keychain.items.insert(name, stored);
    }
    keychain.readFails = readFails;
    if (otherWriterWins) {
        keychain.readBackOverride = QString::fromLatin1(keyOf('o').toBase64());
    }

    const auto key = LocalMessageCache::cacheKey(ann, create, keychain.store());
    QCOMPARE(key.has_value(), returnsKey);
    // A missing item reads as an empty string, which equals the empty stored text of the "no key"
    // rows; a newly written key makes the comparison false.
    QCOMPARE(keychain.items.value(name) == stored || (stored.isEmpty() && !keychain.items.contains(name)),
             keepsStored);
    if (readFails) {
        QCOMPARE(keychain.writes, 0);
    }
    if (key) {
        QCOMPARE(key->size(), 32);
        const QString text = keychain.items.value(name);
        QCOMPARE(text.size(), 44);
        QCOMPARE(QByteArray::fromBase64(text.toLatin1()), *key);
        // Later calls give the same key.
        QCOMPARE(LocalMessageCache::cacheKey(ann, false, keychain.store()), key);
        // Passing create must not replace a good key, or snapshots sealed with it would no longer
        // open.
        QCOMPARE(LocalMessageCache::cacheKey(ann, true, keychain.store()), key);
    }
}

// Compares paths and saves nothing, so the real application data folder gets no snapshot from this
// test.
void TestSnapshot::defaultFolderIsInTheAppDataLocation() {
    const LocalMessageCache cache;
    QCOMPARE(cache.directory(),
             QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + "/PallixConversations");
}

QTEST_GUILESS_MAIN(TestSnapshot)
#include "tst_snapshot.moc"
