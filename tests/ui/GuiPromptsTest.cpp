#include "GuiPrompts.h"
#include "UiTestHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

struct FilterCase {
    const char *original;
    const char *qt;
    const char *suffix;
};

void PrintTo(const FilterCase &c, std::ostream *os)
{
    *os << '"' << c.original << '"';
}

class FilterConversion : public ::testing::TestWithParam<FilterCase> {};

TEST_P(FilterConversion, BecomesQtFilterAndSuffix)
{
    const QString original = QString::fromUtf8(GetParam().original);
    EXPECT_EQ(q48::GuiPrompts::toQtFilter(original), QString::fromUtf8(GetParam().qt));
    EXPECT_EQ(q48::GuiPrompts::defaultSuffix(original), QString::fromUtf8(GetParam().suffix));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FilterConversion,
    ::testing::Values(
        // The label already names its pattern: kept as written.
        FilterCase{"PresetExportFile(*.sGEQ)|*.sGEQ", "PresetExportFile(*.sGEQ)", "sGEQ"},
        FilterCase{"MemoryExportFile(*.ept)|*.ept", "MemoryExportFile(*.ept)", "ept"},
        // Brackets that are not the pattern must not be read as one.
        FilterCase{"h(file)|*.h", "h(file) (*.h)", "h"},
        FilterCase{"(bin)|*.bin|(sg)|*.sg", "(bin) (*.bin);;(sg) (*.sg)", ""},
        // Several patterns of one line: separated by blanks for Qt.
        FilterCase{"Images|*.bin;*.sg", "Images (*.bin *.sg)", ""}, FilterCase{"All|*.*", "All (*.*)", ""},
        FilterCase{"Lonely label", "Lonely label (*)", ""}, FilterCase{"", "(*)", ""}));

// A file dialog opens where the user last chose a file, for opening and saving alike.
TEST(GuiPromptsFolders, DialogsOpenInTheFolderLastUsed)
{
    QTemporaryDir chosen;
    const QString file = chosen.filePath(QStringLiteral("whole.ept"));
    QFile touch(file);
    ASSERT_TRUE(touch.open(QIODevice::WriteOnly));
    touch.close();
    const QString filter = QStringLiteral("MemoryExportFile(*.ept)|*.ept");
    q48::GuiPrompts prompts;

    q48::test::whenModal([&](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->selectFile(file);
        // The dialog reads the folder in the background; accepted before that, it takes the
        // folder for the choice and opens it instead of closing.
        QTest::qWaitFor([&] {
            return QFileInfo(dialog->selectedFiles().value(0)).canonicalFilePath() ==
                   QFileInfo(file).canonicalFilePath();
        });
        static_cast<QDialog *>(dialog)->accept();
    });
    EXPECT_EQ(QFileInfo(prompts.openFileName(filter)).canonicalFilePath(),
              QFileInfo(file).canonicalFilePath());

    QString opened;
    q48::test::whenModal([&](QWidget *modal) {
        opened = qobject_cast<QFileDialog *>(modal)->directory().canonicalPath();
        qobject_cast<QDialog *>(modal)->reject();
    });
    EXPECT_TRUE(prompts.saveFileName(filter).isEmpty());
    EXPECT_EQ(opened, QDir(chosen.path()).canonicalPath());
}

} // namespace
