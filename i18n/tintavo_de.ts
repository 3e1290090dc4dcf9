<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="de_DE">
<context>
    <name>tintavo::ErrorReport</name>
    <message>
        <source>Unknown error</source>
        <translation>Unbekannter Fehler</translation>
    </message>
</context>
<context>
    <name>tintavo::MsgCaption</name>
    <message>
        <source>Message</source>
        <translation>Meldung</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Warnung</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Fehler</translation>
    </message>
    <message>
        <source>Question</source>
        <translation>Frage</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Information</translation>
    </message>
</context>
<context>
    <name>tintavo::TAboutDlg</name>
    <message>
        <source>About</source>
        <translation>Über</translation>
    </message>
    <message>
        <source>Application Name :</source>
        <translation>Anwendungsname:</translation>
    </message>
    <message>
        <source>Version :</source>
        <translation>Version:</translation>
    </message>
    <message>
        <source>Application</source>
        <translation>Anwendung</translation>
    </message>
    <message>
        <source>Application name :</source>
        <translation>Anwendungsname:</translation>
    </message>
    <message>
        <source>Email</source>
        <translation>E-Mail</translation>
    </message>
    <message>
        <source>Web Site</source>
        <translation>Website</translation>
    </message>
    <message>
        <source>Forums</source>
        <translation>Foren</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>tintavo::TBatchDialog</name>
    <message>
        <source>Batch</source>
        <translation>Stapelverarbeitung</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Fertig</translation>
    </message>
    <message>
        <source>Cancelled</source>
        <translation>Abgebrochen</translation>
    </message>
    <message>
        <source>Picture</source>
        <translation>Bild</translation>
    </message>
    <message>
        <source>Result</source>
        <translation>Ergebnis</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>Starten</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Abbrechen</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Schließen</translation>
    </message>
    <message>
        <source>Pictures:</source>
        <translation>Bilder:</translation>
    </message>
    <message>
        <source>Add Pictures...</source>
        <translation>Bilder hinzufügen...</translation>
    </message>
    <message>
        <source>Add Folder...</source>
        <translation>Ordner hinzufügen...</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Leeren</translation>
    </message>
    <message>
        <source>Choose...</source>
        <translation>Wählen...</translation>
    </message>
    <message>
        <source>Output folder:</source>
        <translation>Ausgabeordner:</translation>
    </message>
    <message>
        <source>The current selection</source>
        <translation>Die aktuelle Auswahl</translation>
    </message>
    <message>
        <source>A recipe file</source>
        <translation>Eine Rezeptdatei</translation>
    </message>
    <message>
        <source>Recipe:</source>
        <translation>Rezept:</translation>
    </message>
    <message>
        <source>Export type:</source>
        <translation>Exporttyp:</translation>
    </message>
    <message>
        <source>Tintavo recipe</source>
        <translation>Tintavo-Rezept</translation>
    </message>
    <message>
        <source>Pictures</source>
        <translation>Bilder</translation>
    </message>
    <message>
        <source>Add pictures</source>
        <translation>Bilder hinzufügen</translation>
    </message>
    <message>
        <source>Add a folder</source>
        <translation>Einen Ordner hinzufügen</translation>
    </message>
    <message>
        <source>Clear the pictures</source>
        <translation>Bilderliste leeren</translation>
    </message>
    <message>
        <source>Output folder</source>
        <translation>Ausgabeordner</translation>
    </message>
    <message>
        <source>Choose the output folder</source>
        <translation>Ausgabeordner wählen</translation>
    </message>
    <message>
        <source>Recipe</source>
        <translation>Rezept</translation>
    </message>
    <message>
        <source>Recipe file</source>
        <translation>Rezeptdatei</translation>
    </message>
    <message>
        <source>Choose a recipe file</source>
        <translation>Eine Rezeptdatei wählen</translation>
    </message>
    <message>
        <source>Export type</source>
        <translation>Exporttyp</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>Fortschritt</translation>
    </message>
    <message>
        <source>Results</source>
        <translation>Ergebnisse</translation>
    </message>
    <message>
        <source>Choose a recipe file.</source>
        <translation>Wählen Sie eine Rezeptdatei.</translation>
    </message>
    <message>
        <source>Unable to save the recipe: %1</source>
        <translation>Das Rezept kann nicht gespeichert werden: %1</translation>
    </message>
    <message>
        <source>Add the pictures and choose an output folder.</source>
        <translation>Fügen Sie die Bilder hinzu und wählen Sie einen Ausgabeordner.</translation>
    </message>
    <message>
        <source>Failed: %1</source>
        <translation>Fehlgeschlagen: %1</translation>
    </message>
    <message>
        <source>Waiting</source>
        <translation>Wartet</translation>
    </message>
</context>
<context>
    <name>tintavo::TExportOptionsDialog</name>
    <message>
        <source>Export options</source>
        <translation>Exportoptionen</translation>
    </message>
    <message>
        <source>Quality (JPEG, WebP, AVIF, JPEG XL):</source>
        <translation>Qualität (JPEG, WebP, AVIF, JPEG XL):</translation>
    </message>
    <message>
        <source>Lossless WebP, AVIF and JPEG XL</source>
        <translation>WebP, AVIF und JPEG XL verlustfrei</translation>
    </message>
    <message>
        <source>Keep metadata</source>
        <translation>Metadaten behalten</translation>
    </message>
    <message>
        <source>The picture&apos;s EXIF (orientation 1, the exported size) and XMP</source>
        <translation>Die EXIF-Daten des Bildes (Ausrichtung 1, die exportierte Größe) und XMP</translation>
    </message>
    <message>
        <source>Remove location</source>
        <translation>Standort entfernen</translation>
    </message>
    <message>
        <source>Leave the GPS data out of the kept metadata</source>
        <translation>Die GPS-Daten nicht in die behaltenen Metadaten übernehmen</translation>
    </message>
</context>
<context>
    <name>tintavo::TMainDlg</name>
    <message>
        <source>Welcome to Tintavo !</source>
        <translation>Willkommen bei Tintavo!</translation>
    </message>
    <message>
        <source>Picture</source>
        <translation>Bild</translation>
    </message>
    <message>
        <source>Load</source>
        <translation>Laden</translation>
    </message>
    <message>
        <source>Thresholds</source>
        <translation>Schwellen</translation>
    </message>
    <message>
        <source>Narrow</source>
        <translation>Eng</translation>
    </message>
    <message>
        <source>Medium</source>
        <translation>Mittel</translation>
    </message>
    <message>
        <source>Large</source>
        <translation>Weit</translation>
    </message>
    <message>
        <source>Central Color (CC)</source>
        <translation>Zentralfarbe (ZF)</translation>
    </message>
    <message>
        <source>Red</source>
        <translation>Rot</translation>
    </message>
    <message>
        <source>Green</source>
        <translation>Grün</translation>
    </message>
    <message>
        <source>Blue</source>
        <translation>Blau</translation>
    </message>
    <message>
        <source>Click on the picture to set the Central Color</source>
        <translation>Ein Klick ins Bild wählt die ZF</translation>
    </message>
    <message>
        <source>On the fly Color</source>
        <translation>Farbe unter dem Zeiger</translation>
    </message>
    <message>
        <source>Color</source>
        <translation>Farbe</translation>
    </message>
    <message>
        <source>Distance from CC</source>
        <translation>Abstand zur ZF</translation>
    </message>
    <message>
        <source>Action</source>
        <translation>Aktion</translation>
    </message>
    <message>
        <source>Render</source>
        <translation>Anwenden</translation>
    </message>
    <message>
        <source>Filter</source>
        <translation>Filtern</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>Zurücks.</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Speichern</translation>
    </message>
    <message>
        <source>Display</source>
        <translation>Anzeige</translation>
    </message>
    <message>
        <source>Mask</source>
        <translation>Maske</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Datei</translation>
    </message>
    <message>
        <source>Load File</source>
        <translation>Datei laden</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Beenden</translation>
    </message>
    <message>
        <source>View</source>
        <translation>Ansicht</translation>
    </message>
    <message>
        <source>Zoom Window</source>
        <translation>Zoomfenster</translation>
    </message>
    <message>
        <source>Open log file</source>
        <translation>Protokolldatei öffnen</translation>
    </message>
    <message>
        <source>Check for update...</source>
        <translation>Nach Aktualisierung suchen...</translation>
    </message>
    <message>
        <source>Change Log</source>
        <translation>Änderungsprotokoll</translation>
    </message>
    <message>
        <source>Bug report, Feature request, Known issues</source>
        <translation>Fehlerbericht, Funktionswunsch, Bekannte Probleme</translation>
    </message>
    <message>
        <source>About...</source>
        <translation>Über...</translation>
    </message>
    <message>
        <source>Step 1 : Load your picture</source>
        <translation>Schritt 1: Laden Sie Ihr Bild</translation>
    </message>
    <message>
        <source>Step 2 : Set the Central Color</source>
        <translation>Schritt 2: Wählen Sie die Zentralfarbe</translation>
    </message>
    <message>
        <source>Step 3 : Adjust thresholds to select to proper neighbourhood</source>
        <translation>Schritt 3: Stellen Sie die Schwellen ein, um die passende Umgebung auszuwählen</translation>
    </message>
    <message>
        <source>Step 4 : Save your work</source>
        <translation>Schritt 4: Speichern Sie Ihre Arbeit</translation>
    </message>
    <message>
        <source>Unable to load file</source>
        <translation>Die Datei kann nicht geladen werden</translation>
    </message>
    <message>
        <source>Picture file</source>
        <translation>Bilddatei</translation>
    </message>
    <message>
        <source>Choose a picture to load</source>
        <translation>Ein Bild zum Laden wählen</translation>
    </message>
    <message>
        <source>A picture only, without an action</source>
        <translation>Nur ein Bild, ohne Aktion</translation>
    </message>
    <message>
        <source>Palette picture</source>
        <translation>Palettenbild</translation>
    </message>
    <message>
        <source>Colour dropper picture</source>
        <translation>Pipettenbild</translation>
    </message>
    <message>
        <source>Red threshold</source>
        <translation>Rot-Schwelle</translation>
    </message>
    <message>
        <source>Green threshold</source>
        <translation>Grün-Schwelle</translation>
    </message>
    <message>
        <source>Blue threshold</source>
        <translation>Blau-Schwelle</translation>
    </message>
    <message>
        <source>How far the red of a pixel may lie from the red of the Central Color for the pixel to keep its colour, 0 to 255</source>
        <translation>Wie weit das Rot eines Pixels vom Rot der Zentralfarbe abweichen darf, damit das Pixel seine Farbe behält, 0 bis 255</translation>
    </message>
    <message>
        <source>How far the green of a pixel may lie from the green of the Central Color for the pixel to keep its colour, 0 to 255</source>
        <translation>Wie weit das Grün eines Pixels vom Grün der Zentralfarbe abweichen darf, damit das Pixel seine Farbe behält, 0 bis 255</translation>
    </message>
    <message>
        <source>How far the blue of a pixel may lie from the blue of the Central Color for the pixel to keep its colour, 0 to 255</source>
        <translation>Wie weit das Blau eines Pixels vom Blau der Zentralfarbe abweichen darf, damit das Pixel seine Farbe behält, 0 bis 255</translation>
    </message>
    <message>
        <source>Sets the three thresholds to 15</source>
        <translation>Setzt die drei Schwellen auf 15</translation>
    </message>
    <message>
        <source>Sets the three thresholds to 30</source>
        <translation>Setzt die drei Schwellen auf 30</translation>
    </message>
    <message>
        <source>Sets the three thresholds to 50</source>
        <translation>Setzt die drei Schwellen auf 50</translation>
    </message>
    <message>
        <source>Central Color red</source>
        <translation>Rot der Zentralfarbe</translation>
    </message>
    <message>
        <source>Central Color green</source>
        <translation>Grün der Zentralfarbe</translation>
    </message>
    <message>
        <source>Central Color blue</source>
        <translation>Blau der Zentralfarbe</translation>
    </message>
    <message>
        <source>The colour to keep; set it by picking a point of a picture view</source>
        <translation>Die zu behaltende Farbe; wählen Sie sie mit einem Punkt einer Bildansicht</translation>
    </message>
    <message>
        <source>On the fly Color red</source>
        <translation>Rot der Farbe unter dem Zeiger</translation>
    </message>
    <message>
        <source>On the fly Color green</source>
        <translation>Grün der Farbe unter dem Zeiger</translation>
    </message>
    <message>
        <source>On the fly Color blue</source>
        <translation>Blau der Farbe unter dem Zeiger</translation>
    </message>
    <message>
        <source>The colour of the picture under the pointer or the keyboard cursor</source>
        <translation>Die Farbe des Bildes unter dem Zeiger oder dem Tastaturcursor</translation>
    </message>
    <message>
        <source>Applies the Central Color and the thresholds</source>
        <translation>Wendet die Zentralfarbe und die Schwellen an</translation>
    </message>
    <message>
        <source>Removes specks and holes from the selection</source>
        <translation>Entfernt Sprenkel und Löcher aus der Auswahl</translation>
    </message>
    <message>
        <source>Sets the three thresholds to 255</source>
        <translation>Setzt die drei Schwellen auf 255</translation>
    </message>
    <message>
        <source>Saves the result as a JPEG file</source>
        <translation>Speichert das Ergebnis als JPEG-Datei</translation>
    </message>
    <message>
        <source>Render progress</source>
        <translation>Fortschritt der Anwendung</translation>
    </message>
    <message>
        <source>Show the picture</source>
        <translation>Bild zeigen</translation>
    </message>
    <message>
        <source>Show the mask</source>
        <translation>Maske zeigen</translation>
    </message>
    <message>
        <source>The result view shows the picture</source>
        <translation>Die Ergebnisansicht zeigt das Bild</translation>
    </message>
    <message>
        <source>The result view shows the selection mask</source>
        <translation>Die Ergebnisansicht zeigt die Auswahlmaske</translation>
    </message>
    <message>
        <source>Result</source>
        <translation>Ergebnis</translation>
    </message>
    <message>
        <source>Original picture</source>
        <translation>Originalbild</translation>
    </message>
    <message>
        <source>Arrow keys move the cursor, Enter picks its colour as the Central Color.</source>
        <translation>Die Pfeiltasten bewegen den Cursor, die Eingabetaste übernimmt seine Farbe als Zentralfarbe.</translation>
    </message>
    <message>
        <source>The selection mask: white where the colour is kept.</source>
        <translation>Die Auswahlmaske: weiß, wo die Farbe erhalten bleibt.</translation>
    </message>
    <message>
        <source>The picture with the colour kept and the rest grey.</source>
        <translation>Das Bild mit der erhaltenen Farbe und dem Rest in Grau.</translation>
    </message>
    <message>
        <source>The picture as loaded.</source>
        <translation>Das Bild, wie es geladen wurde.</translation>
    </message>
    <message>
        <source>Under the cursor, pixel %1, %2: red %3, green %4, blue %5.</source>
        <translation>Unter dem Cursor, Pixel %1, %2: Rot %3, Grün %4, Blau %5.</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Kopieren</translation>
    </message>
    <message>
        <source>Paste</source>
        <translation>Einfügen</translation>
    </message>
    <message>
        <source>The clipboard holds no picture.</source>
        <translation>Die Zwischenablage enthält kein Bild.</translation>
    </message>
    <message>
        <source>Unable to write %1</source>
        <translation>%1 kann nicht geschrieben werden</translation>
    </message>
    <message>
        <source>Open Recent</source>
        <translation>Zuletzt geöffnet</translation>
    </message>
    <message>
        <source>%1 cannot be found.</source>
        <translation>%1 wurde nicht gefunden.</translation>
    </message>
    <message>
        <source>%1 already exists.<byte value="xd"/>
Do you want to replace it ?</source>
        <translation>%1 existiert bereits.<byte value="xd"/>
Möchten Sie die Datei ersetzen?</translation>
    </message>
    <message>
        <source>Unable to save %1 : %2</source>
        <translation>%1 kann nicht gespeichert werden: %2</translation>
    </message>
    <message>
        <source>A new version of %1 is available. Do you want to download update now ?</source>
        <translation>Eine neue Version von %1 ist verfügbar. Möchten Sie die Aktualisierung jetzt herunterladen?</translation>
    </message>
    <message>
        <source>%1 is already up to date.</source>
        <translation>%1 ist bereits auf dem neuesten Stand.</translation>
    </message>
    <message>
        <source>Edit</source>
        <translation>Bearbeiten</translation>
    </message>
    <message>
        <source>Undo</source>
        <translation>Rückgängig</translation>
    </message>
    <message>
        <source>Redo</source>
        <translation>Wiederholen</translation>
    </message>
    <message>
        <source>Export options</source>
        <translation>Exportoptionen</translation>
    </message>
    <message>
        <source>Tintavo recipe</source>
        <translation>Tintavo-Rezept</translation>
    </message>
    <message>
        <source>Save Recipe...</source>
        <translation>Rezept speichern...</translation>
    </message>
    <message>
        <source>Open Recipe...</source>
        <translation>Rezept öffnen...</translation>
    </message>
    <message>
        <source>Batch...</source>
        <translation>Stapelverarbeitung...</translation>
    </message>
    <message>
        <source>Unable to save the recipe: %1</source>
        <translation>Das Rezept kann nicht gespeichert werden: %1</translation>
    </message>
    <message>
        <source>Unable to open the recipe: %1</source>
        <translation>Das Rezept kann nicht geöffnet werden: %1</translation>
    </message>
    <message>
        <source>Reading the camera RAW</source>
        <translation>Kamera-RAW wird gelesen</translation>
    </message>
</context>
<context>
    <name>tintavo::TZoomView</name>
    <message>
        <source>Zoomed result</source>
        <translation>Vergrößertes Ergebnis</translation>
    </message>
    <message>
        <source>The result at the chosen zoom. Plus and minus zoom in and out, 1 shows it at full size, 0 fits it in the window, Space held shows the picture as loaded.</source>
        <translation>Das Ergebnis im gewählten Zoom. Plus und Minus vergrößern und verkleinern, 1 zeigt es in voller Größe, 0 passt es ins Fenster ein, gedrückte Leertaste zeigt das Bild, wie es geladen wurde.</translation>
    </message>
    <message>
        <source>Arrow keys move the pointer, Enter picks its colour as the Central Color.</source>
        <translation>Die Pfeiltasten bewegen den Zeiger, die Eingabetaste übernimmt seine Farbe als Zentralfarbe.</translation>
    </message>
</context>
<context>
    <name>tintavo::TZoomWindow</name>
    <message>
        <source>Zoom - %1</source>
        <translation>Zoom - %1</translation>
    </message>
    <message>
        <source>RGB box</source>
        <translation>RGB-Quader</translation>
    </message>
    <message>
        <source>Hue</source>
        <translation>Farbton</translation>
    </message>
    <message>
        <source>Perceptual</source>
        <translation>Wahrnehmung</translation>
    </message>
    <message>
        <source>Average</source>
        <translation>Mittelwert</translation>
    </message>
    <message>
        <source>Luminance</source>
        <translation>Luminanz</translation>
    </message>
    <message>
        <source>Colour model</source>
        <translation>Farbmodell</translation>
    </message>
    <message>
        <source>Hue tolerance</source>
        <translation>Farbtontoleranz</translation>
    </message>
    <message>
        <source>Chroma floor</source>
        <translation>Mindestbuntheit</translation>
    </message>
    <message>
        <source>Perceptual radius</source>
        <translation>Wahrnehmungsradius</translation>
    </message>
    <message>
        <source>Soft edge</source>
        <translation>Weicher Rand</translation>
    </message>
    <message>
        <source>Grey</source>
        <translation>Grau</translation>
    </message>
    <message>
        <source>Strength</source>
        <translation>Stärke</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>Aus</translation>
    </message>
    <message>
        <source>Keep</source>
        <translation>Behalten</translation>
    </message>
    <message>
        <source>Clear strokes</source>
        <translation>Striche löschen</translation>
    </message>
    <message>
        <source>Touch-up brush</source>
        <translation>Retuschierpinsel</translation>
    </message>
    <message>
        <source>Brush</source>
        <translation>Pinsel</translation>
    </message>
    <message>
        <source>Brush radius</source>
        <translation>Pinselradius</translation>
    </message>
    <message>
        <source>Brush softness</source>
        <translation>Pinselweichheit</translation>
    </message>
    <message>
        <source>All</source>
        <translation>Alles</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>Zusammenhängend</translation>
    </message>
    <message>
        <source>Near</source>
        <translation>Nahe</translation>
    </message>
    <message>
        <source>Region</source>
        <translation>Bereich</translation>
    </message>
    <message>
        <source>Near radius</source>
        <translation>Nähe-Radius</translation>
    </message>
    <message>
        <source>Refine edges</source>
        <translation>Kanten verfeinern</translation>
    </message>
    <message>
        <source>Result</source>
        <translation>Ergebnis</translation>
    </message>
    <message>
        <source>Split</source>
        <translation>Geteilt</translation>
    </message>
    <message>
        <source>Mask overlay</source>
        <translation>Maskenüberlagerung</translation>
    </message>
    <message>
        <source>Compare</source>
        <translation>Vergleich</translation>
    </message>
    <message>
        <source>Open a picture to find its subject</source>
        <translation>Öffnen Sie ein Bild, um sein Motiv zu finden</translation>
    </message>
    <message>
        <source>Subject</source>
        <translation>Motiv</translation>
    </message>
    <message>
        <source>Subject (finding...)</source>
        <translation>Motiv (wird gesucht...)</translation>
    </message>
</context>
</TS>
