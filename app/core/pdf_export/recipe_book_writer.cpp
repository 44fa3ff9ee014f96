/*
 * Lays out a list of recipes as a PDF in memory, with Pango shaping the text and cairo drawing it.
 * The exported function at the end hands out a table whose one pointer leads to writeRecipeBook,
 * which takes the recipes in the order given. That function opens a PDF surface streaming into a
 * byte array, then drives one PageFlow through the recipes; the flow's page number and vertical
 * position carry over from call to call, so a recipe has to be started before its heading and
 * paragraphs. Finishing the surface completes the bytes, so it comes before they are returned.
 */
#include "core/pdf_export/recipe_book_writer.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <memory>
#include <pango/pangocairo.h>
#include <QStringList>
#include <stdexcept>
#include <string>

namespace zestrel {

namespace {

// A4 portrait in points, 2 cm margins.
constexpr double pageWidth = 595.275590551181;
constexpr double pageHeight = 841.8897637795275;
constexpr double margin = 56.69291338582677;
constexpr double textWidth = pageWidth - 2 * margin;
constexpr double textBottom = pageHeight - margin;

// The writer's own defaults: the system's sans serif, 11 pt text, headings of 22 pt.
constexpr auto bodyFont = "Sans 11";
constexpr auto boldFont = "Sans Bold 11";
constexpr auto smallFont = "Sans 10";
constexpr auto headingFont = "Sans Bold 22";
constexpr double headingRuleGap = 4;
constexpr double headingRuleWidth = 1;
constexpr double headingSpaceAfter = 10;

struct Colour {
    double red;
    double green;
    double blue;
};
constexpr Colour black{0, 0, 0};
constexpr Colour grey{0x61 / 255.0, 0x61 / 255.0, 0x61 / 255.0};

// The font is borrowed: the OwnedFont it comes from has to outlive the style.
struct Style {
    PangoFontDescription* font;
    Colour colour;
};

// The free function is part of the type, so an Owned pointer needs no deleter passed at
// construction and cannot be paired with the wrong one at run time.
template <typename T, void (*Free)(T*)> struct Deleter {
    void operator()(T* object) const { Free(object); }
};
template <typename T, void (*Free)(T*)> using Owned = std::unique_ptr<T, Deleter<T, Free>>;
struct GObjectUnref {
    void operator()(void* object) const { g_object_unref(object); }
};
template <typename T> using OwnedGObject = std::unique_ptr<T, GObjectUnref>;
using OwnedSurface = Owned<cairo_surface_t, cairo_surface_destroy>;
using OwnedCairo = Owned<cairo_t, cairo_destroy>;
using OwnedFont = Owned<PangoFontDescription, pango_font_description_free>;

[[noreturn]] void fail(cairo_status_t status) {
    throw std::runtime_error(std::string("Das PDF konnte nicht erstellt werden: ") +
                             cairo_status_to_string(status));
}

// Cairo's stream callback: `closure` is the QByteArray given when the surface was created, and the
// chunks arrive in file order.
cairo_status_t appendTo(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<QByteArray*>(closure)->append(reinterpret_cast<const char*>(data),
                                              static_cast<qsizetype>(length));
    return CAIRO_STATUS_SUCCESS;
}

// Pango wants UTF-8 without NUL; a stray NUL from imported text would end the paragraph.
QByteArray layoutText(const QString& text) {
    QByteArray utf8 = text.toUtf8();
    utf8.replace('\0', "");
    return utf8;
}

// 4 servings and 30 minutes give "4 Portionen · 30 Min. Arbeitszeit"; 1 serving without a time
// gives "1 Portion".
QString servingsLine(const Recipe& recipe) {
    QString line = QString::number(recipe.servings()) + QStringLiteral(" Portion");
    if (recipe.servings() != 1)
        line += QStringLiteral("en");
    if (const auto minutes = recipe.prepTimeMinutes())
        line +=
            QStringLiteral(" · ") + QString::number(*minutes) + QStringLiteral(" Min. Arbeitszeit");
    return line;
}

// Absent values are skipped while a stored 0 is printed. With none present the result is empty,
// which the caller uses to leave out the line and its gap.
QString nutritionLine(const Recipe& recipe) {
    QStringList parts;
    const auto add = [&parts](std::optional<qint64> value, const char* unit) {
        if (value)
            parts.append(QString::number(*value) + QString::fromUtf8(unit));
    };
    add(recipe.caloriesKcal(), " kcal");
    add(recipe.proteinG(), " g Eiweiß");
    add(recipe.carbsG(), " g Kohlenhydrate");
    add(recipe.fatG(), " g Fett");
    return parts.join(QStringLiteral(" · "));
}

// Text flowing down the pages: lines that no longer fit start the next page.
class PageFlow {
public:
    // Surface and cairo context are borrowed and must outlive the flow. The layout starts out null
    // because it is created only after its Pango context has the resolution and the cairo
    // settings.
    PageFlow(cairo_surface_t* surface, cairo_t* cairo)
        : surface_(surface)
        , cairo_(cairo)
        , fontMap_(pango_cairo_font_map_new())
        , context_(pango_font_map_create_context(fontMap_.get()))
        , layout_(nullptr) {
        // Font sizes in points: one cairo unit of a PDF surface is one point.
        pango_cairo_context_set_resolution(context_.get(), 72);
        pango_cairo_update_context(cairo_, context_.get());
        layout_.reset(pango_layout_new(context_.get()));
        // Pango measures in 1/1024 of a point here, so 481.89 points become 493455 units.
        pango_layout_set_width(layout_.get(), static_cast<int>(textWidth * PANGO_SCALE));
        // Breaks between words, but inside a word that is wider than the line, so a long word
        // stays within the margins.
        pango_layout_set_wrap(layout_.get(), PANGO_WRAP_WORD_CHAR);
    }

    // Ends the page in progress (if any) and starts a fresh one.
    void startRecipe() {
        // Skipped for the first recipe, which would otherwise follow a blank page.
        if (page_ > 0)
            cairo_show_page(cairo_);
        ++page_;
        y_ = margin;
    }

    void space(double points) { y_ += points; }

    // Draws `text` from the current position; the heading's line lands in the outline.
    void heading(const QString& text, const Style& style) {
        // Taken before paragraph() moves y_, so the outline entry leads to the top of the heading
        // instead of below it.
        const double top = y_;
        paragraph(text, style);
        const QByteArray title = layoutText(text);
        const QByteArray target =
            QStringLiteral("page=%1 pos=[%2 %3]").arg(page_).arg(margin).arg(top).toUtf8();
        cairo_pdf_surface_add_outline(surface_, CAIRO_PDF_OUTLINE_ROOT, title.constData(),
                                      target.constData(), CAIRO_PDF_OUTLINE_FLAG_OPEN);
        y_ += headingRuleGap;
        cairo_set_source_rgb(cairo_, black.red, black.green, black.blue);
        cairo_set_line_width(cairo_, headingRuleWidth);
        // A stroke spreads evenly to both sides of its path, so half the width is added to make
        // the rule fill y_ to y_ + 1.
        cairo_move_to(cairo_, margin, y_ + headingRuleWidth / 2);
        cairo_line_to(cairo_, margin + textWidth, y_ + headingRuleWidth / 2);
        cairo_stroke(cairo_);
        y_ += headingRuleWidth + headingSpaceAfter;
    }

    void paragraph(const QString& text, const Style& style) {
        const QByteArray utf8 = layoutText(text);
        PangoLayout* layout = layout_.get();
        pango_layout_set_font_description(layout, style.font);
        pango_layout_set_text(layout, utf8.constData(), static_cast<int>(utf8.size()));
        cairo_set_source_rgb(cairo_, style.colour.red, style.colour.green, style.colour.blue);

        PangoLayoutIter* iter = pango_layout_get_iter(layout);
        do {
            PangoRectangle logical;
            pango_layout_iter_get_line_extents(iter, nullptr, &logical);
            const double height = static_cast<double>(logical.height) / PANGO_SCALE;
            if (y_ + height > textBottom && y_ > margin) {
                cairo_show_page(cairo_);
                ++page_;
                y_ = margin;
            }
            // Both values count from the top of the whole layout; their difference is the
            // baseline's distance from the top of this line, which stays right after a page break.
            const double baseline =
                static_cast<double>(pango_layout_iter_get_baseline(iter) - logical.y) / PANGO_SCALE;
            cairo_move_to(cairo_, margin + static_cast<double>(logical.x) / PANGO_SCALE,
                          y_ + baseline);
            pango_cairo_show_layout_line(cairo_, pango_layout_iter_get_line_readonly(iter));
            y_ += height;
        } while (pango_layout_iter_next_line(iter));
        pango_layout_iter_free(iter);
    }

private:
    cairo_surface_t* surface_;
    cairo_t* cairo_;
    // Declaration order matters: the context is created from the font map in the initialiser list.
    OwnedGObject<PangoFontMap> fontMap_;
    OwnedGObject<PangoContext> context_;
    OwnedGObject<PangoLayout> layout_;
    // Counts from 1 once a recipe has started and must rise with each cairo_show_page, since
    // outline targets name pages by it.
    int page_ = 0;
    double y_ = margin;
};

OwnedFont font(const char* description) {
    return OwnedFont(pango_font_description_from_string(description));
}

QByteArray writeRecipeBook(const QList<Recipe>& book, const RecipeBookProgress& progress) {
    // Declared before the surface so that it is destroyed after it: when an exception leaves this
    // function, closing the surface can still write here.
    QByteArray document;
    const OwnedSurface surface(
        cairo_pdf_surface_create_for_stream(appendTo, &document, pageWidth, pageHeight));
    if (const cairo_status_t status = cairo_surface_status(surface.get()))
        fail(status);
    cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_TITLE, "Rezepte");
    cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_CREATOR, "Zestrel");
    {
        // The inner block releases the flow, the fonts and the drawing context before the surface
        // is finished.
        const OwnedCairo cairo(cairo_create(surface.get()));
        const OwnedFont body = font(bodyFont);
        const OwnedFont bold = font(boldFont);
        const OwnedFont small = font(smallFont);
        const OwnedFont title = font(headingFont);
        const Style text{body.get(), black};
        const Style emphasis{bold.get(), black};
        const Style heading{title.get(), black};

        PageFlow flow(surface.get(), cairo.get());
        const int total = static_cast<int>(book.size());
        int done = 0;
        for (const Recipe& recipe : book) {
            flow.startRecipe();
            flow.heading(recipe.title(), heading);
            if (!recipe.categories().isEmpty())
                flow.paragraph(recipe.categories().join(QStringLiteral(", ")),
                               Style{body.get(), grey});
            flow.space(4);
            flow.paragraph(servingsLine(recipe), text);
            if (const QString nutrition = nutritionLine(recipe); !nutrition.isEmpty()) {
                flow.space(4);
                flow.paragraph(nutrition, Style{small.get(), grey});
            }
            flow.space(16);
            flow.paragraph(QStringLiteral("Zutaten"), emphasis);
            flow.space(4);
            for (const Ingredient& ingredient : recipe.ingredients())
                flow.paragraph(
                    (QStringLiteral("• ") + ingredient.amount() + u' ' + ingredient.name())
                        .trimmed(),
                    text);
            flow.space(16);
            flow.paragraph(QStringLiteral("Zubereitung"), emphasis);
            flow.space(4);
            int number = 0;
            for (const QString& step : recipe.steps()) {
                flow.paragraph(QString::number(++number) + QStringLiteral(". ") + step, text);
                flow.space(4);
            }
            // Cairo keeps its first error and ignores later drawing, so one check per recipe is
            // enough to stop a failed book early.
            if (const cairo_status_t status = cairo_status(cairo.get()))
                fail(status);
            // Reported after the check, so a failed recipe does not count as done: three recipes
            // give (1, 3), (2, 3), (3, 3).
            if (progress)
                progress(++done, total);
        }
    }
    // Writes out the last page and the end of the PDF through appendTo, so the status is checked
    // once more afterwards.
    cairo_surface_finish(surface.get());
    if (const cairo_status_t status = cairo_surface_status(surface.get()))
        fail(status);
    return document;
}

} // namespace

} // namespace zestrel

// The name must equal recipeBookWriterSymbol and the signature RecipeBookWriterEntry, because the
// lookup by name checks neither. The table is static, so the pointer stays valid while the module
// is loaded.
extern "C" Q_DECL_EXPORT const zestrel::RecipeBookWriter* zestrel_recipe_book_writer() {
    static const zestrel::RecipeBookWriter writer{&zestrel::writeRecipeBook};
    return &writer;
}
