// The text --help prints, a part a group of options.

#include "CliOptions.h"

#include <string>

namespace tintavo::cli {

namespace {

// The four usage forms, then what the tool does. A form that wraps continues on a line indented to
// sit under the program name. The split after "--out-dir DIR " prints as one line, because
// adjacent literals join into one string. The closing blank line separates this from the option
// lists, which follow with no heading of their own.
std::string Synopsis() {
    return "Usage:\n"
           "  tintavo-cli --cc R,G,B --thresholds T|TR,TG,TB [--filter] [--mask MASK.png]\n"
           "              INPUT -o OUTPUT\n"
           "  tintavo-cli --cc R,G,B --thresholds T|TR,TG,TB [--filter] --out-dir DIR "
           "INPUT...\n"
           "  tintavo-cli --model hue|perceptual --cc R,G,B|--pick X,Y ... [selection options]\n"
           "              INPUT -o OUTPUT | --out-dir DIR INPUT...\n"
           "  tintavo-cli --recipe FILE [options] INPUT -o OUTPUT | --out-dir DIR INPUT...\n"
           "\n"
           "Keeps the colour of every pixel whose red, green and blue each lie within their\n"
           "threshold of the Central Color, and turns every other pixel grey. INPUT - reads\n"
           "the picture from standard input.\n"
           "\n";
}

// Options that choose which colours are kept. Each entry puts its name two spaces in, in a field
// that ends at column 22. The description starts there, and its continuation lines are indented by
// the same 22 spaces. A name that fills the field, as --hue-tolerance DEG does, still leaves one
// space before its text. The ranges and defaults here are only text, so a change to an option's
// limits must be made here as well.
std::string ColourOptions() {
    return "  --cc R,G,B          the Central Color (any 32-bit integers), or #RRGGBB; give it\n"
           "                      again for more colours: a pixel any of them keeps is kept\n"
           "  --thresholds T      one threshold for all channels, or TR,TG,TB (0 to 255); the\n"
           "                      RGB box's, needed with --model rgb\n"
           "  --pick X,Y          keep the colour of the input's pixel at column X, row Y (from\n"
           "                      0, the picture upright); may be repeated, with or without --cc\n"
           "  --pick-size W,H     the size of the picture the --pick points were chosen on: on\n"
           "                      a picture of another size they are scaled to it\n"
           "  --model MODEL       rgb (default: the threshold box), hue (the hue alone, so\n"
           "                      shadows keep their colour) or perceptual (Oklab distance)\n"
           "  --hue-tolerance DEG with --model hue: hue difference kept, 0 to 180 (default 20)\n"
           "  --chroma-floor N    with --model hue: a pixel's max - min channel must exceed N,\n"
           "                      0 to 254 (default 24), so near greys are not kept\n"
           "  --radius N          with --model perceptual: Oklab distance x 100 kept, 0 to 100\n"
           "                      (default 10)\n";
}

// Options that shape the mask and how the pixels not kept turn grey. Where the name and its
// argument are wider than the field, as with --region and --subject-model, the description starts
// on the next line at column 22 instead.
std::string SelectionOptionsText() {
    return "  --feather PX        soft edge PX pixels wide, 0 (hard, default) to 50\n"
           "  --grey average|luma the grey of a pixel not kept: (R+G+B)/3 (default) or Rec. 709\n"
           "                      luma\n"
           "  --strength PCT      how far a pixel not kept goes to grey, 0 to 100 (default 100)\n"
           "  --filter            clean the mask of specks and small holes before the picture\n"
           "                      is rebuilt from it\n"
           "  --region all|connected|near|subject|object\n"
           "                      all (default): every pixel the colours keep; connected: only\n"
           "                      those joined to a --pick point through kept pixels; near: only\n"
           "                      those within --near PX of a --pick point; subject: only those\n"
           "                      on the picture's subject, found by the subject model (with\n"
           "                      --pick, only the subjects holding a point); object: only those\n"
           "                      on the object under the --pick points, found by the object\n"
           "                      model\n"
           "  --exclude X,Y       with --region object: a point not on the object (repeatable;\n"
           "                      scaled by --pick-size as --pick is)\n"
           "  --near PX           with --region near: the radius around each --pick point, 1 to\n"
           "                      100000\n"
           "  --subject-model FILE\n"
           "                      with --region subject: the ONNX model to run instead of the\n"
           "                      one installed with tintavo-cli\n"
           "  --object-model DIR  with --region object: the folder of the object model's two\n"
           "                      files, instead of the one installed with tintavo-cli\n"
           "  --edge-refine PX    make the edge follow the picture's own edges (a guided filter\n"
           "                      PX pixels wide), 0 (off, default) to 64\n";
}

// Options for what is written and how the input is read. Long descriptions are broken by hand into
// further lines indented 22 spaces, since nothing here wraps text when it is printed.
std::string OutputOptions() {
    return "  --mask MASK         also write the mask (.png or .jpg): black and white, or 8-bit\n"
           "                      coverage with --feather or --edge-refine\n"
           "  -o OUTPUT           the result, its type from the name: .jpg/.jpeg (JPEG, as the\n"
           "                      window exports it), .png, .webp, .avif, .jxl, .tif/.tiff;\n"
           "                      - writes it to standard output\n"
           "  --out-dir DIR       write each input's result to DIR as NAME.jpg (or the\n"
           "                      --format's extension)\n"
           "  --format TYPE       jpeg, png, webp, avif, jxl or tiff: the result's type where no\n"
           "                      name gives it (-o - and --out-dir); else it must match the name\n"
           "  --quality Q         quality of a lossy result (JPEG, WebP, AVIF, JPEG XL), 1 to 100\n"
           "                      (default 90, as the window's export)\n"
           "  --lossless          a WebP, AVIF or JPEG XL result keeps the exact pixels\n"
           "  --keep-metadata     copy the input's EXIF (orientation set to 1 when the picture\n"
           "                      was turned upright, the size written) and XMP into the\n"
           "                      result; the ICC profile goes into every result\n"
           "  --strip-gps         with --keep-metadata: leave the location (GPS) behind\n"
           "  --no-auto-orient    read the pixels as stored, ignoring the picture's orientation\n";
}

// The recipe and general options, then, after a blank line, the exit statuses for bad values,
// out-of-picture picks, outputs that name an input and unusable models. This part ends the help,
// so its last line ends in a newline and no blank line follows.
std::string RecipeAndOtherOptions() {
    return "  --recipe FILE       take the options kept in FILE, one 'key = value' a line (the\n"
           "                      long option without its dashes; a switch is 'true'); an\n"
           "                      option given on the command line wins over the file's\n"
           "  -h, --help          show this text\n"
           "  --version           show the version\n"
           "  --                  every later argument is an input, even one starting with -\n"
           "\n"
           "Out-of-range values exit with status 2. A --pick outside a picture is that file's\n"
           "error: status 2 for a single input, in a batch reported with the other failures.\n"
           "An output (-o, --mask or a result in --out-dir) that names an input is refused\n"
           "with status 2, and nothing is written.\n"
           "--region subject without a usable subject model, or --region object without a\n"
           "usable object model, exits with status 1 and writes nothing.\n";
}

} // namespace

// Joins the parts in the order --help shows them. No part carries a heading, so a new group added
// here must read on from the one before it. Each call builds the whole string anew from the five
// parts.
std::string UsageText() {
    return Synopsis() + ColourOptions() + SelectionOptionsText() + OutputOptions() +
           RecipeAndOtherOptions();
}

} // namespace tintavo::cli
