// Replays the inputs kept for one fuzz target (KX_FUZZ_TARGET): the inputs that once failed
// (fuzz/regressions/<target>/) and the seed corpus (fuzz/corpus/<target>/).
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include "FuzzChecks.h"

TEST(FuzzReplay, KeptInputsPass)
{
    const QString target = qEnvironmentVariable("KX_FUZZ_TARGET");
    const FuzzCheck check = fuzzCheck(target.toStdString());
    ASSERT_NE(check, nullptr) << "unknown fuzz target '" << target.toStdString() << "'";
    int replayed = 0;
    for (const char* kind : {"regressions", "corpus"}) {
        const QDir dir(QStringLiteral(KX_FUZZ_DIR "/%1/%2").arg(kind, target));
        for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
            QFile file(dir.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << file.fileName().toStdString();
            const QByteArray bytes = file.readAll();
            SCOPED_TRACE(file.fileName().toStdString());
            EXPECT_EQ(check(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                            std::size_t(bytes.size())),
                      "");
            ++replayed;
        }
    }
    // The corpus is committed with every target: an empty replay means a wrong folder.
    EXPECT_GT(replayed, 0);
}
