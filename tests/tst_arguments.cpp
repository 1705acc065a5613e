// SPDX-License-Identifier: MIT
// The one reader of the three programs' command lines (common/arguments):
// each argument read as an option's name and value, or refused with the
// words every program prints; the arguments after "--" as given; and which
// request wins when a line asks for several.
#include "arguments.h"

#include <QtTest>

#include <string>
#include <vector>

namespace {

std::vector<std::string> words(const QStringList &list)
{
    std::vector<std::string> out;
    for (const QString &word : list)
        out.push_back(word.toStdString());
    return out;
}

}  // namespace

class tst_Arguments : public QObject
{
    Q_OBJECT

private slots:
    void optionValue_data();
    void optionValue();
    void bytesKeptAsGiven();
    void restAfterTheEnd();
    void requestOrder_data();
    void requestOrder();
};

void tst_Arguments::optionValue_data()
{
    QTest::addColumn<QStringList>("line");
    QTest::addColumn<QString>("option");     // what the first argument is asked to be
    QTest::addColumn<bool>("is");
    QTest::addColumn<QString>("value");      // or the problem, where there is none
    QTest::addColumn<int>("next");           // the arguments left after the option and its value

    QTest::newRow("the value after '='") << QStringList{"--line=3", "x"} << "--line" << true << "3" << 1;
    QTest::newRow("the value as the next argument") << QStringList{"--line", "3", "x"} << "--line" << true << "3" << 1;
    QTest::newRow("a value with '=' of its own")
        << QStringList{"--expect-line=row0=\"hi\""} << "--expect-line" << true << "row0=\"hi\"" << 0;
    QTest::newRow("an empty value after '='") << QStringList{"--report="} << "--report" << true << "" << 0;
    QTest::newRow("a next argument taken whatever it is") << QStringList{"--report", "--"} << "--report" << true
                                                         << "--" << 0;
    QTest::newRow("no value: the words of all three")
        << QStringList{"--line"} << "--line" << true << "option '--line' needs a value" << 0;
    QTest::newRow("a longer option is another")
        << QStringList{"--addresses", "0x20"} << "--address" << false << QString() << 1;
    QTest::newRow("a prefix is another") << QStringList{"--add=1"} << "--address" << false << QString() << 0;
}

void tst_Arguments::optionValue()
{
    QFETCH(QStringList, line);
    QFETCH(QString, option);
    QFETCH(bool, is);
    QFETCH(QString, value);
    QFETCH(int, next);

    Arguments args(words(line));
    QCOMPARE(args.is(option.toStdString()), is);
    if (is) {
        QCOMPARE(QString::fromStdString(args.name()), option);
        std::string got, problem;
        const bool given = args.value(&got, &problem);
        QCOMPARE(QString::fromStdString(given ? got : problem), value);
        QCOMPARE(given, !value.startsWith("option '"));
    }
    args.next();
    int left = 0;
    for (; !args.atEnd(); args.next())
        ++left;
    QCOMPARE(left, next);
}

// A file name in another encoding than the locale's reaches the program as
// the system gave it.
void tst_Arguments::bytesKeptAsGiven()
{
    char program[] = "lcd1602-virtual", option[] = "--report=r\xe9sum\xe9.txt";
    char *argv[] = {program, option, nullptr};
    Arguments args(2, argv);
    std::string value, problem;
    QVERIFY(args.value(&value, &problem));
    QCOMPARE(value, std::string("r\xe9sum\xe9.txt"));
}

void tst_Arguments::restAfterTheEnd()
{
    Arguments args(words({"--headless", "--", "prog", "--line", "2"}));
    args.next();
    QCOMPARE(args.current(), std::string("--"));
    QCOMPARE(args.rest(), (std::vector<std::string>{"prog", "--line", "2"}));
    args.next();
    args.next();
    args.next();
    args.next();
    QVERIFY(args.atEnd());
    QVERIFY(args.rest().empty());
}

void tst_Arguments::requestOrder_data()
{
    QTest::addColumn<bool>("refused");
    QTest::addColumn<bool>("help");
    QTest::addColumn<bool>("version");
    QTest::addColumn<int>("request");

    QTest::newRow("nothing asked: run") << false << false << false << int(Request::Run);
    QTest::newRow("a refusal before --help") << true << true << true << int(Request::Refused);
    QTest::newRow("--help before --version") << false << true << true << int(Request::Help);
    QTest::newRow("--version alone") << false << false << true << int(Request::Version);
}

void tst_Arguments::requestOrder()
{
    QFETCH(bool, refused);
    QFETCH(bool, help);
    QFETCH(bool, version);
    QFETCH(int, request);
    QCOMPARE(int(requestOf(refused, help, version)), request);
}

QTEST_GUILESS_MAIN(tst_Arguments)
#include "tst_arguments.moc"
