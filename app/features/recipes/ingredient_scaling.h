#pragma once

#include <QString>

namespace zestrel {

// Multiplies the number an ingredient amount starts with ("1,5 kg", "200g") by `factor` and
// writes it back in German style with at most two decimals ("3 kg", "300g"). Any other amount,
// and any amount containing a line break, is returned as typed.
QString scaleAmount(const QString& amount, double factor);

} // namespace zestrel
