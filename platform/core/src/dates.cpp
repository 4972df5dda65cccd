#include "platform/dates.h"

#include <QLocale>
#include <QTimeZone>

#include <unicode/ucal.h>
#include <unicode/udat.h>

#include <atomic>
#include <cmath>
#include <iterator>
#include <mutex>

namespace lumora::platform {

namespace {

const UChar* icuText(const QString& text)
{
    return reinterpret_cast<const UChar*>(text.utf16());
}

const UChar* icuText(QStringView text)
{
    return reinterpret_cast<const UChar*>(text.utf16());
}

bool icuKnowsTimeZone(const QString& id)
{
    UErrorCode status = U_ZERO_ERROR;
    UChar canonical[128];
    UBool isSystemId = false;
    ucal_getCanonicalTimeZoneID(icuText(id), static_cast<int32_t>(id.size()), canonical,
                                static_cast<int32_t>(std::size(canonical)), &isSystemId, &status);
    return U_SUCCESS(status) && isSystemId;
}

// Qt re-reads TZ and /etc/localtime on every call, where ICU's default zone is fixed once
// it was first asked for; so the system zone comes from Qt, and ICU's default is used only
// when ICU does not know Qt's name for it.
QString systemTimeZoneId()
{
    const QString id = QString::fromUtf8(QTimeZone::systemTimeZoneId());
    return icuKnowsTimeZone(id) ? id : QString();
}

void makeStrict(UDateFormat* format)
{
    udat_setLenient(format, false);
    UErrorCode status = U_ZERO_ERROR;
    udat_setBooleanAttribute(format, UDAT_PARSE_ALLOW_WHITESPACE, false, &status);
    udat_setBooleanAttribute(format, UDAT_PARSE_ALLOW_NUMERIC, false, &status);
    udat_setBooleanAttribute(format, UDAT_PARSE_PARTIAL_LITERAL_MATCH, false, &status);
    udat_setBooleanAttribute(format, UDAT_PARSE_MULTIPLE_PATTERNS_FOR_MATCH, false, &status);
}

std::atomic<bool> twelveHourClockForced{false};

// The pattern as a system with a forced 12-hour clock would apply it; quoted text is left
// alone ('' is a quote inside or outside quoted text).
QString withTwelveHourClock(const QString& pattern)
{
    QString result;
    result.reserve(pattern.size() + 2);
    bool quoted = false;
    bool changed = false;
    bool hasMarker = false;
    for (const QChar c : pattern) {
        if (c == u'\'')
            quoted = !quoted;
        if (!quoted && c == u'H') {
            result += u'h';
            changed = true;
            continue;
        }
        hasMarker = hasMarker || (!quoted && c == u'a');
        result += c;
    }
    if (changed && !hasMarker)
        result += QStringLiteral(" a");
    return result;
}

bool isWhiteSpace(QChar c)
{
    return c.isSpace();
}

bool hasDoubleWhiteSpace(QStringView text)
{
    for (qsizetype i = 1; i < text.size(); ++i) {
        if (isWhiteSpace(text[i]) && isWhiteSpace(text[i - 1]))
            return true;
    }
    return false;
}

// ICU skips white space around fields and lets one space of the pattern match several,
// even when not lenient; the text may hold only the white space its pattern holds.
bool whiteSpaceFitsPattern(QStringView text, QStringView pattern)
{
    if (isWhiteSpace(text.front()) && !(pattern.size() > 0 && isWhiteSpace(pattern.front())))
        return false;
    if (isWhiteSpace(text.back()) && !(pattern.size() > 0 && isWhiteSpace(pattern.back())))
        return false;
    for (const QChar c : text) {
        if (isWhiteSpace(c) && !pattern.contains(c))
            return false;
    }
    return !hasDoubleWhiteSpace(text) || hasDoubleWhiteSpace(pattern);
}

} // namespace

double referenceSecondsFromUnix(double unixSeconds)
{
    return unixSeconds - kReferenceDateUnixSeconds;
}

double unixSecondsFromReference(double referenceSeconds)
{
    return referenceSeconds + kReferenceDateUnixSeconds;
}

QDateTime dateTimeFromReference(double referenceSeconds)
{
    const double msecs = std::round(unixSecondsFromReference(referenceSeconds) * 1000.0);
    // Beyond this QDateTime holds nothing sensible, and the cast would be undefined.
    constexpr double kLimit = 9.0e15;
    if (!std::isfinite(msecs) || std::fabs(msecs) > kLimit)
        return {};
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(msecs), QTimeZone::utc());
}

std::optional<double> referenceFromDateTime(const QDateTime& dateTime)
{
    if (!dateTime.isValid())
        return std::nullopt;
    return referenceSecondsFromUnix(static_cast<double>(dateTime.toMSecsSinceEpoch()) / 1000.0);
}

double currentReferenceSeconds()
{
    return *referenceFromDateTime(QDateTime::currentDateTimeUtc());
}

struct DateFormatter::Impl {
    QString pattern;
    QString appliedPattern; // differs from `pattern` under a forced 12-hour clock
    QString timeZoneId;
    UDateFormat* format = nullptr;
    // ICU formatters move a calendar inside even to format; this keeps const calls safe
    // for a formatter shared with a worker thread.
    mutable std::mutex inUse;
    ~Impl()
    {
        if (format)
            udat_close(format);
    }
};

DateFormatter::DateFormatter(const QString& pattern, const QString& timeZoneId)
    : impl_(std::make_unique<Impl>())
{
    impl_->pattern = pattern;
    impl_->timeZoneId = timeZoneId.isEmpty() ? systemTimeZoneId() : timeZoneId;
    if (!timeZoneId.isEmpty() && !icuKnowsTimeZone(timeZoneId))
        return;
    if (pattern.isEmpty())
        return;
    impl_->appliedPattern = twelveHourClockForced.load() ? withTwelveHourClock(pattern) : pattern;
    const QString& applied = impl_->appliedPattern;
    const bool useIcuDefaultZone = impl_->timeZoneId.isEmpty();
    UErrorCode status = U_ZERO_ERROR;
    UDateFormat* format = udat_open(UDAT_PATTERN, UDAT_PATTERN, "en_US_POSIX",
                                    useIcuDefaultZone ? nullptr : icuText(impl_->timeZoneId),
                                    useIcuDefaultZone ? 0 : static_cast<int32_t>(impl_->timeZoneId.size()),
                                    icuText(applied), static_cast<int32_t>(applied.size()), &status);
    if (U_FAILURE(status)) {
        if (format)
            udat_close(format);
        return;
    }
    makeStrict(format);
    impl_->format = format;
}

DateFormatter::~DateFormatter() = default;
DateFormatter::DateFormatter(DateFormatter&&) noexcept = default;
DateFormatter& DateFormatter::operator=(DateFormatter&&) noexcept = default;

bool DateFormatter::isValid() const
{
    return impl_ && impl_->format;
}

QString DateFormatter::pattern() const
{
    return impl_ ? impl_->pattern : QString();
}

QString DateFormatter::timeZoneId() const
{
    return impl_ ? impl_->timeZoneId : QString();
}

QString DateFormatter::format(double secondsSinceReference) const
{
    if (!isValid() || !std::isfinite(secondsSinceReference))
        return {};
    const UDate date = unixSecondsFromReference(secondsSinceReference) * 1000.0;
    const std::lock_guard lock(impl_->inUse);
    QString result(64, Qt::Uninitialized);
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = udat_format(impl_->format, date, reinterpret_cast<UChar*>(result.data()),
                                 static_cast<int32_t>(result.size()), nullptr, &status);
    if (status == U_BUFFER_OVERFLOW_ERROR) {
        result.resize(length);
        status = U_ZERO_ERROR;
        length = udat_format(impl_->format, date, reinterpret_cast<UChar*>(result.data()),
                             static_cast<int32_t>(result.size()), nullptr, &status);
    }
    if (U_FAILURE(status) || length < 0)
        return {};
    result.resize(length);
    return result;
}

std::optional<double> DateFormatter::parse(QStringView text) const
{
    if (!isValid() || text.isEmpty() || text.size() > 4096
        || !whiteSpaceFitsPattern(text, impl_->appliedPattern))
        return std::nullopt;
    UErrorCode status = U_ZERO_ERROR;
    int32_t position = 0;
    const auto length = static_cast<int32_t>(text.size());
    const std::lock_guard lock(impl_->inUse);
    const UDate date = udat_parse(impl_->format, icuText(text), length, &position, &status);
    if (U_FAILURE(status) || position != length)
        return std::nullopt;
    return referenceSecondsFromUnix(date / 1000.0);
}

void setTwelveHourClockForTesting(bool forced)
{
    twelveHourClockForced.store(forced);
}

QString PasteboardDateText::write(double secondsSinceReference)
{
    if (!std::isfinite(secondsSinceReference))
        return {};
    // Fixed notation keeps the text a plain decimal for every date; shortest round trip.
    QString text = QString::number(secondsSinceReference, 'f', QLocale::FloatingPointShortest);
    // Qt writes a negative zero without its sign.
    if (std::signbit(secondsSinceReference) && !text.startsWith(u'-'))
        text.prepend(u'-');
    if (!text.contains(u'.'))
        text += QStringLiteral(".0");
    return text;
}

std::optional<double> PasteboardDateText::read(QStringView text)
{
    if (text.isEmpty() || text.size() > 400)
        return std::nullopt;
    QByteArray ascii;
    ascii.reserve(text.size());
    for (const QChar c : text) {
        // Only the characters of a decimal number: this rules out white space, "nan",
        // "inf" and "0x" before the conversion, which would take some of them.
        const char16_t u = c.unicode();
        const bool allowed =
            (u >= u'0' && u <= u'9') || u == u'.' || u == u'-' || u == u'+' || u == u'e' || u == u'E';
        if (!allowed)
            return std::nullopt;
        ascii.append(static_cast<char>(u));
    }
    bool ok = false;
    const double value = ascii.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    // Qt's conversion drops the sign of a zero too.
    return value == 0.0 && ascii.startsWith('-') ? -0.0 : value;
}

QString currentSystemTimeZoneId()
{
    return QString::fromUtf8(QTimeZone::systemTimeZoneId());
}

} // namespace lumora::platform
