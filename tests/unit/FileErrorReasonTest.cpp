// The reason the file-error message box gives, in Spanish: the program's own
// texts where the machine has no Spanish system texts, the system's where it
// has them.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "CaseNames.h"
#include "FileErrorReason.h"

namespace {

using platform::linux_os::SpanishReason;
using testing_support::PrintTo;

struct ReasonCase {
    const char* name;
    int error;
    std::string reason;
};

// A locale value of zero stands for a machine without Spanish texts. The last two rows have no
// text of their own and get the number instead: EXDEV is spelled through the macro, so the row
// holds whatever value the platform gives it, and -1 must keep its sign.
const ReasonCase kOwnTexts[] = {
    {"input_output", EIO, "Error de entrada/salida"},
    {"permission", EACCES, "Permiso denegado"},
    {"missing", ENOENT, "No existe el archivo o el directorio"},
    {"not_a_folder", ENOTDIR, "No es un directorio"},
    {"stale_handle", ESTALE, "La referencia al archivo ya no es válida"},
    {"process_out_of_files", EMFILE, "Demasiados archivos abiertos"},
    {"system_out_of_files", ENFILE, "Demasiados archivos abiertos en el sistema"},
    {"out_of_memory", ENOMEM, "No hay memoria suficiente"},
    {"any_other_error", EXDEV, "Error del sistema " + std::to_string(EXDEV)},
    {"no_error_number", -1, "Error del sistema -1"},
};

class OwnReasonTest : public ::testing::TestWithParam<ReasonCase> {};

TEST_P(OwnReasonTest, WithoutSpanishSystemTextsTheProgramsOwnTextIsGiven)
{
    const ReasonCase& c = GetParam();
    EXPECT_EQ(SpanishReason(c.error, locale_t(0)), c.reason);
    // A locale without translated messages answers in English: not taken.
    const locale_t untranslated = newlocale(LC_ALL_MASK, "C.UTF-8", locale_t(0));
    // newlocale returns a null locale on failure. Going on with it would only repeat the check
    // above and prove nothing about an untranslated locale.
    ASSERT_NE(untranslated, locale_t(0));
    EXPECT_EQ(SpanishReason(c.error, untranslated), c.reason);
    freelocale(untranslated);
}

INSTANTIATE_TEST_SUITE_P(Cases, OwnReasonTest, ::testing::ValuesIn(kOwnTexts), testing_support::ByName());

TEST(SystemReasonTest, TheSystemsSpanishTextIsTakenWhereTheMachineHasIt)
{
    const locale_t spanish = newlocale(LC_ALL_MASK, "es_ES.UTF-8", locale_t(0));
    if (spanish == locale_t(0))
        GTEST_SKIP() << "the locale es_ES.UTF-8 is not installed";
    // Copied into a string at once, because a later call may reuse the buffer that strerror_l
    // returns.
    const std::string system = strerror_l(ENOENT, spanish);
    // A locale can be installed without its message catalogue. The C library then gives the same
    // text as without the locale, and there is no Spanish text to compare with.
    if (system == std::strerror(ENOENT))
        GTEST_SKIP() << "the C library's Spanish messages are not installed";
    EXPECT_EQ(SpanishReason(ENOENT, spanish), system);
    // Without a locale argument the function has to find the Spanish locale by itself and reach
    // the same text.
    EXPECT_EQ(SpanishReason(ENOENT), system);
    freelocale(spanish);
}

} // namespace
