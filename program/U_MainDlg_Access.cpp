// The main window for screen readers and the keyboard: a name of its own for every control,
// a description where its text alone does not say enough, and the picture views describing
// what they show and the colour under the keyboard cursor.

#include "program/IntegerField.h"
#include "program/TImage32.h"
#include "program/U_MainDlg.h"

#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QToolButton>

namespace tintavo {

// Gives each control its accessible name and, where its visible text falls short, a description.
// It dereferences every control it names, so it runs only once they are all built.
void TMainDlg::NameControls() {
    filename_txt->setAccessibleName(tr("Picture file"));
    load_btn->setAccessibleDescription(tr("Choose a picture to load"));

    // The two tool buttons share one description and then get a name each.
    for (QToolButton* decoration : {temp_btn, JvImgBtn1}) {
        decoration->setAccessibleDescription(tr("A picture only, without an action"));
    }
    temp_btn->setAccessibleName(tr("Palette picture"));
    JvImgBtn1->setAccessibleName(tr("Colour dropper picture"));

    dist_r->setAccessibleName(tr("Red threshold"));
    dist_g->setAccessibleName(tr("Green threshold"));
    dist_b->setAccessibleName(tr("Blue threshold"));
    // Each threshold description states the 0 to 255 range in its own words, so a screen reader
    // needs no visible label.
    dist_r->setAccessibleDescription(
        tr("How far the red of a pixel may lie from the red of the Central Color for the "
           "pixel to keep its colour, 0 to 255"));
    dist_g->setAccessibleDescription(
        tr("How far the green of a pixel may lie from the green of the Central Color for the "
           "pixel to keep its colour, 0 to 255"));
    dist_b->setAccessibleDescription(
        tr("How far the blue of a pixel may lie from the blue of the Central Color for the "
           "pixel to keep its colour, 0 to 255"));
    narrow_btn->setAccessibleDescription(tr("Sets the three thresholds to 15"));
    medium_btn->setAccessibleDescription(tr("Sets the three thresholds to 30"));
    large_btn->setAccessibleDescription(tr("Sets the three thresholds to 50"));

    rbase_txt->setAccessibleName(tr("Central Color red"));
    gbase_txt->setAccessibleName(tr("Central Color green"));
    bbase_txt->setAccessibleName(tr("Central Color blue"));
    // The three Central Color fields share one description, which says how a colour is picked.
    for (IntegerField* central : {rbase_txt, gbase_txt, bbase_txt}) {
        central->setAccessibleDescription(
            tr("The colour to keep; set it by picking a point of a picture view"));
    }
    r_txt->setAccessibleName(tr("On the fly Color red"));
    g_txt->setAccessibleName(tr("On the fly Color green"));
    b_txt->setAccessibleName(tr("On the fly Color blue"));
    // The three probe fields share one description, covering both the pointer and the keyboard
    // cursor.
    for (IntegerField* probe : {r_txt, g_txt, b_txt}) {
        probe->setAccessibleDescription(
            tr("The colour of the picture under the pointer or the keyboard cursor"));
    }

    process_btn->setAccessibleDescription(tr("Applies the Central Color and the thresholds"));
    filter_btn->setAccessibleDescription(tr("Removes specks and holes from the selection"));
    reset_btn->setAccessibleDescription(tr("Sets the three thresholds to 255"));
    save_btn->setAccessibleDescription(tr("Saves the result as a JPEG file"));
    pb->setAccessibleName(tr("Render progress"));
    read_pb->setAccessibleName(tr("Reading the camera RAW"));
    // The tooltip repeats the accessible name, so the busy bar reads the same to sight and to a
    // screen reader.
    read_pb->setToolTip(read_pb->accessibleName());

    showpic_btn->setAccessibleName(tr("Show the picture"));
    showmask_btn->setAccessibleName(tr("Show the mask"));
    showpic_btn->setAccessibleDescription(tr("The result view shows the picture"));
    showmask_btn->setAccessibleDescription(tr("The result view shows the selection mask"));

    img->setAccessibleName(tr("Result"));
    orgimg->setAccessibleName(tr("Original picture"));
    // The view descriptions depend on ShowMask and the last keyboard probe, so DescribeViews
    // builds them rather than fixed strings.
    DescribeViews();
}

// Rebuilds both view descriptions from ShowMask and keyboardProbe_. Each view says what it shows,
// then gives the key help. The view the keyboard cursor last probed also names the pixel and its
// colour. For example, a probe of img at 12, 7 with the fields at 200, 30, 10 gives "The picture
// with the colour kept and the rest grey. Under the cursor, pixel 12, 7: red 200, green 30, blue
// 10." followed by the key help.
void TMainDlg::DescribeViews() {
    const QString keys = tr("Arrow keys move the cursor, Enter picks its colour as the Central "
                            "Color.");
    QString result = ShowMask ? tr("The selection mask: white where the colour is kept.")
                              : tr("The picture with the colour kept and the rest grey.");
    QString original = tr("The picture as loaded.");
    // With no keyboard probe yet, neither description names a colour.
    if (keyboardProbe_) {
        // The colour is read back from the On the fly fields, so they must already hold the probed
        // pixel when this runs. A probe from img extends the result text, and a probe from any
        // other view extends the original's.
        const QString colour = tr("Under the cursor, pixel %1, %2: red %3, green %4, blue %5.")
                                   .arg(keyboardProbe_->X)
                                   .arg(keyboardProbe_->Y)
                                   .arg(r_txt->text(), g_txt->text(), b_txt->text());
        (keyboardProbe_->View == img ? result : original) += u' ' + colour;
    }
    // The key help ends both descriptions, after any colour text.
    img->setAccessibleDescription(result + u' ' + keys);
    orgimg->setAccessibleDescription(original + u' ' + keys);
}

} // namespace tintavo
