/*
 * Checks sortNormalised, which sorts a QStringList in place, against std::stable_sort. Normalising
 * leaves ASCII texts unchanged, so their expected order is the plain comparison of code units; a
 * last test uses accented letters, where the two orders differ.
 */
#include "archive/sorting.h"

#include <QTest>

#include <algorithm>
#include <random>

using namespace Qt::StringLiterals;

class SortingTest : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void asciiOrder_data();
    void asciiOrder();
    void normalisedOrder();
};

void SortingTest::asciiOrder_data()
{
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("empty") << QStringList{};
    QTest::newRow("one") << QStringList{u"a"_s};
    QTest::newRow("prefixes and the empty text")
        << QStringList{u"abcd"_s, u"abc"_s, u""_s, u"abcde"_s, u"ab"_s, u"abcd\t1"_s, u"abcd.x"_s};
    QTest::newRow("a long shared beginning")
        << QStringList{u"Persist/0000000000000010.tracev3\t2"_s,  u"Persist/0000000000000002.tracev3\t1"_s,
                       u"/logdata.LiveData.tracev3\t3"_s,         u"Special/0000000000000001.tracev3\t4"_s,
                       u"Signpost/0000000000000001.tracev3\t5"_s, u"Persist/000000000000000f.tracev3\t6"_s};
    // Equal texts keep their order: told apart here by what is not compared, their identity.
    QTest::newRow("repeats") << QStringList{u"b"_s, u"a"_s, u"b"_s, u"a"_s, u"ab"_s, u"a"_s};
    std::mt19937 random(5);
    QStringList many;
    for (int i = 0; i < 3000; ++i) {
        QString text = u"Persist/00000000"_s;
        // The length is drawn once, from 0 to 11, and the digits from 0 to 2. About 250 of the
        // 3000 texts get no digit at all, so the shared prefix itself is repeated.
        for (int length = static_cast<int>(random() % 12); length > 0; --length)
            text += QChar(u'0' + static_cast<char16_t>(random() % 3));
        many.append(text);
    }
    QTest::newRow("many with runs of equal keys") << many;
}

void SortingTest::asciiOrder()
{
    QFETCH(QStringList, texts);
    QStringList expected = texts;
    std::stable_sort(expected.begin(), expected.end(),
                     [](const QString& a, const QString& b) { return QStringView(a).compare(b) < 0; });
    lumora::sortNormalised(texts);
    QCOMPARE(texts, expected);
}

// A decomposed "é" sorts as the composed one, after "f" and before "éb".
void SortingTest::normalisedOrder()
{
    QStringList texts{u"\u00e9b"_s, u"f"_s, u"e\u0301a"_s, u"e"_s};
    lumora::sortNormalised(texts);
    QCOMPARE(texts, QStringList({u"e"_s, u"f"_s, u"e\u0301a"_s, u"\u00e9b"_s}));
}

QTEST_GUILESS_MAIN(SortingTest)
#include "test_sorting.moc"
