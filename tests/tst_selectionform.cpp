// SPDX-License-Identifier: MIT
// The selection dialog's form as it builds itself: the one placeholder row
// of each list, the dialog's name, and the lists' sorting kept through a
// retranslation.
#include "setupfixture.h"
// The form class, generated from i2csetup.ui for this test as well.
#include "ui_i2csetup.h"

#include <QtTest>
#include <QDialog>
#include <QListWidget>

// Builds the generated form on a plain QDialog, without the I2CSetup dialog's own logic, and
// checks what the form alone provides. setupUi() has to run first in every test, since it creates
// the widgets that the ui pointers lead to. No bus is needed, as nothing here lists lines or
// probes.
class tst_SelectionForm : public QObject
{
    Q_OBJECT

private slots:
    void formListItems();
    void formKeepsObjectName_data();
    void formKeepsObjectName();
    void retranslateRestoresSorting_data();
    void retranslateRestoresSorting();
};

void tst_SelectionForm::formListItems()
{
    QDialog dialog;
    Ui::I2CSetup ui;
    ui.setupUi(&dialog);

    QCOMPARE(texts(ui.LineList), QStringList{linePlaceholder});
    QCOMPARE(texts(ui.DevList), QStringList{devicePlaceholder});
    for (QListWidget *l : {ui.LineList, ui.DevList}) {
        // The comparison is exact, so a row that could also be edited, dragged or checked would
        // fail.
        QCOMPARE(l->item(0)->flags(), Qt::ItemIsSelectable | Qt::ItemIsEnabled);
        QCOMPARE(l->item(0)->type(), int(QListWidgetItem::Type));
        QVERIFY(l->selectedItems().isEmpty());     // selecting is the dialog's job
        QVERIFY(!l->isSortingEnabled());
    }
}

void tst_SelectionForm::formKeepsObjectName_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::newRow("unnamed dialog is named") << QString() << "I2CSetup";
    QTest::newRow("named dialog keeps its name") << "startup" << "startup";
}

void tst_SelectionForm::formKeepsObjectName()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    QDialog dialog;
    // The name is set before setupUi(), which gives the dialog its own name only if it finds none.
    dialog.setObjectName(before);
    Ui::I2CSetup ui;
    ui.setupUi(&dialog);
    QCOMPARE(dialog.objectName(), after);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Dialog"));
}

void tst_SelectionForm::retranslateRestoresSorting_data()
{
    QTest::addColumn<bool>("sorting");
    QTest::newRow("sorting off stays off") << false;
    QTest::newRow("sorting on stays on") << true;
}

void tst_SelectionForm::retranslateRestoresSorting()
{
    QFETCH(bool, sorting);
    QDialog dialog;
    Ui::I2CSetup ui;
    ui.setupUi(&dialog);
    // retranslateUi() switches sorting off while it sets the item texts by row, then puts the
    // earlier setting back. Both settings are tried, because with sorting off alone a setting that
    // was never restored would go unnoticed.
    ui.LineList->setSortingEnabled(sorting);
    ui.DevList->setSortingEnabled(sorting);
    ui.retranslateUi(&dialog);
    QCOMPARE(ui.LineList->isSortingEnabled(), sorting);
    QCOMPARE(ui.DevList->isSortingEnabled(), sorting);
    QCOMPARE(ui.LineList->item(0)->text(), linePlaceholder);
    QCOMPARE(ui.DevList->item(0)->text(), devicePlaceholder);
}

QTEST_MAIN(tst_SelectionForm)
#include "tst_selectionform.moc"
