#include "app/PallixApp.h"
#include "common/Symbols.h"

#include <QFont>
#include <QRawFont>
#include <QtTest>

using namespace pallix;

class SymbolsTest : public QObject {
    Q_OBJECT

private slots:
    // Each symbol is the one character of its icon, and the symbol font has a glyph for it: a
    // font of another version that moved an icon would show a blank or a wrong one.
    void everySymbolIsAGlyphOfTheSymbolFont() {
        PallixApp::registerAppFonts();
        QFont font(QString::fromLatin1(symbolFontFamily));
        font.setPixelSize(16);
        const QRawFont raw = QRawFont::fromFont(font);
        QCOMPARE(raw.familyName(), QString::fromLatin1(symbolFontFamily));
        QStringList names = symbolNames();
        QVERIFY(names.contains("checkmark.circle.fill"));
        names << "no.such.symbol";
        for (const QString& name : std::as_const(names)) {
            const QString text = symbolText(name);
            QCOMPARE(text.size(), 1);
            QVERIFY2(raw.supportsCharacter(text.at(0)), qPrintable(name));
        }
        QVERIFY(!hasSymbol("no.such.symbol"));
        QVERIFY(symbolText("no.such.symbol") != symbolText("checkmark.circle.fill"));
    }
};

QTEST_MAIN(SymbolsTest)
#include "tst_symbols.moc"
