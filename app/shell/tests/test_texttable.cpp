// The language table: reading, keeping texts on a failed reload, texts of
// another file, and reads from other threads while the table is reloaded.
#include "shell/TextTable.h"

#include <QFile>
#include <QTemporaryDir>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace
{

// Each test writes its language files into its own temporary directory, which is removed with the
// fixture.
class TextTableTest : public testing::Test
{
protected:
    // TextTable is static state shared by every test; without free() a table loaded by one test
    // would stay visible to the next.
    void TearDown() override { TextTable::free(); }

    // A failed open is only a nonfatal expectation, so the path returned may name a file that was
    // never written.
    QString write(const QString& name, const QByteArray& xml)
    {
        const QString path = m_dir.path() + '/' + name;
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(xml);
        return path;
    }

    // A file of `n` texts "<prefix><i>".
    QString numbered(const QString& name, const QByteArray& prefix, int n)
    {
        // For example, numbered("de.xml", "de", 2) holds "de0" and "de1", so text i of such a file
        // is always the prefix followed by i.
        QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<language>\n";
        for (int i = 0; i < n; ++i)
            xml += "  <string>" + prefix + QByteArray::number(i) + "</string>\n";
        return write(name, xml + "</language>\n");
    }

    QTemporaryDir m_dir;
};

} // namespace

// Only <string> elements count, however deeply they nest. Comments, other elements and the id
// attribute are passed over, entities are decoded, and an empty element still takes its slot.
TEST_F(TextTableTest, StringElementsInDocumentOrder)
{
    const QString path = write("a.xml",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<language><!-- 0 --><string>Zero</string><group><other>x</other>"
        "<string id=\"1\">Eins &amp; zwei</string></group>"
        "<string>%1 s</string><string></string></language>");
    ASSERT_TRUE(TextTable::load(path));
    EXPECT_EQ(TextTable::count(), 4);
    EXPECT_EQ(TextTable::text(0), QStringLiteral("Zero"));
    EXPECT_EQ(TextTable::text(1), QStringLiteral("Eins & zwei"));
    EXPECT_EQ(TextTable::text(2), QStringLiteral("%1 s"));
    EXPECT_EQ(TextTable::text(3), QString());
    // Indexes outside the table in either direction give an empty text.
    EXPECT_EQ(TextTable::text(4), QString()); // beyond the table
    EXPECT_EQ(TextTable::text(-1), QString());
}

// The mismatched </oops> stops the reading at the third string, so neither "c" nor "d" is kept.
// load still reports success because two texts were read before the error.
TEST_F(TextTableTest, AnXmlErrorKeepsTheTextsBeforeIt)
{
    const QString path = write("broken.xml",
        "<language><string>a</string><string>b</string><string>c</oops>"
        "<string>d</string></language>");
    EXPECT_TRUE(TextTable::load(path));
    EXPECT_EQ(TextTable::count(), 2);
    EXPECT_EQ(TextTable::text(1), QStringLiteral("b"));
}

// A failed first load leaves an empty table. A failed reload keeps the table it had, and a
// successful reload replaces that table as a whole.
TEST_F(TextTableTest, UnreadableFiles)
{
    EXPECT_FALSE(TextTable::load(m_dir.path() + "/missing.xml"));
    EXPECT_EQ(TextTable::count(), 0);
    EXPECT_EQ(TextTable::text(0), QString());

    ASSERT_TRUE(TextTable::load(numbered("en.xml", "en", 3)));
    EXPECT_FALSE(TextTable::reload(m_dir.path() + "/missing.xml"));
    EXPECT_EQ(TextTable::text(2), QStringLiteral("en2")); // the previous language stays

    ASSERT_TRUE(TextTable::reload(numbered("de.xml", "de", 2)));
    EXPECT_EQ(TextTable::text(1), QStringLiteral("de1"));
    // de.xml holds only two texts, so index 2, which was valid under en, now lies beyond the
    // table.
    EXPECT_EQ(TextTable::text(2), QString());

    TextTable::free();
    EXPECT_EQ(TextTable::text(0), QString());
    EXPECT_EQ(TextTable::count(), 0);
    TextTable::free(); // a second free is harmless
}

// Four readers read texts while the main thread switches between two tables 200 times. A text that
// belongs to neither table for its id, such as an empty one or one mixing the two, counts as bad.
TEST_F(TextTableTest, ReadersOnOtherThreadsSeeWholeTablesDuringReloads)
{
    // 330 = 2·3·5·11 shares no factor with the step 7, so each reader cycles through every id.
    constexpr int kTexts = 330;
    const QString en = numbered("en.xml", "en", kTexts);
    const QString de = numbered("de.xml", "de", kTexts);
    ASSERT_TRUE(TextTable::load(en));

    std::atomic<bool> stop { false };
    std::atomic<int> bad { 0 };
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value, so each reader starts at a different id. stop and bad are shared
        // by reference and outlive the readers because of the joins.
        readers.emplace_back([&, t] {
            int id = t;
            while (!stop.load()) {
                const QString s = TextTable::text(id);
                const QString n = QString::number(id);
                if (s != QStringLiteral("en") + n && s != QStringLiteral("de") + n)
                    ++bad;
                // For example, reader 0 reads 0, 7, 14, …, and reader 1 wraps from 323 to (323 +
                // 7) % 330 = 0.
                id = (id + 7) % kTexts;
            }
        });
    }
    // Odd i reloads en and even i reloads de, so the first reload already changes the language.
    for (int i = 0; i < 200; ++i)
        ASSERT_TRUE(TextTable::reload(i % 2 ? en : de));
    stop = true;
    for (auto& r : readers)
        r.join();
    EXPECT_EQ(bad.load(), 0);
}

// textsOfFile reads another file and leaves the loaded table as it was. Texts come back in the
// order the ids were asked for, ids the file lacks (9 and -1) are dropped rather than given as
// empty texts, and an unreadable file gives an empty list.
TEST_F(TextTableTest, TextsOfAnotherFileLeaveTheTableAlone)
{
    ASSERT_TRUE(TextTable::load(numbered("cur.xml", "cur", 3)));
    const QString other = numbered("other.xml", "other", 5);
    EXPECT_EQ(TextTable::textsOfFile(other, { 4, 1, 9, -1 }), (QStringList { "other4", "other1" }));
    EXPECT_TRUE(TextTable::textsOfFile(m_dir.path() + "/missing.xml", { 0 }).isEmpty());
    EXPECT_EQ(TextTable::count(), 3);
    EXPECT_EQ(TextTable::text(1), QStringLiteral("cur1"));
}

// A text with a right-to-left letter comes back wrapped whole in U+202B … U+202C. A text with
// none, like the Latin one, the non-right-to-left one or the empty one, comes back unchanged.
TEST_F(TextTableTest, RightToLeftTextsReadRightToLeftAsAWhole)
{
    // Persian with a colon at its end, with a number and a Latin word, and
    // texts without a right-to-left letter in the same file.
    const QString path = write("fa.xml",
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<language>"
        "<string>\xd9\x86\xd8\xa7\xd9\x85 \xda\xa9\xd8\xa7\xd8\xb1\xd8\xa8\xd8\xb1\xdb\x8c:</string>"
        "<string>DNS \xd9\x86\xd8\xa7\xd9\x85\xd8\xb9\xd8\xaa\xd8\xa8\xd8\xb1: %1</string>"
        "<string>IP</string><string>\xe8\xae\xbe\xe5\xa4\x87</string><string></string></language>");
    const QChar rle(0x202B), pdf(0x202C);
    const QString user
        = QString::fromUtf8("\xd9\x86\xd8\xa7\xd9\x85 \xda\xa9\xd8\xa7\xd8\xb1\xd8\xa8\xd8\xb1\xdb\x8c:");
    ASSERT_TRUE(TextTable::load(path));
    EXPECT_EQ(TextTable::text(0), rle + user + pdf);
    EXPECT_TRUE(TextTable::text(1).startsWith(rle + QStringLiteral("DNS ")));
    EXPECT_TRUE(TextTable::text(1).endsWith(QStringLiteral(": %1") + pdf));
    // The marks go only around the ends, so the %1 inside the text still works with arg().
    EXPECT_EQ(TextTable::text(1).arg(7).count(QStringLiteral("%1")), 0); // the number still fills in
    EXPECT_EQ(TextTable::text(2), QStringLiteral("IP"));
    EXPECT_EQ(TextTable::text(3), QString::fromUtf8("\xe8\xae\xbe\xe5\xa4\x87"));
    EXPECT_EQ(TextTable::text(4), QString());
    // Texts read from another file get the same wrapping as the loaded table.
    EXPECT_EQ(TextTable::textsOfFile(path, { 0 }), QStringList { rle + user + pdf });
}
