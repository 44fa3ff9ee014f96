#pragma once

#include "realtime/phoenix_message.h"

#include <QByteArray>
#include <QTest>

// QCOMPARE for JSON values, failing with both texts. (QCOMPARE itself cannot take them: the
// values convert to too many types.)
#define QCOMPARE_JSON(actual, expected)                                                            \
    QCOMPARE(QByteArray::fromStdString(::zestrel::backend::Json(actual).dump()),                   \
             QByteArray::fromStdString(::zestrel::backend::Json(expected).dump()))
