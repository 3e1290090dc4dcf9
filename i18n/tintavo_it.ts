<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="it_IT">
<context>
    <name>tintavo::ErrorReport</name>
    <message>
        <source>Unknown error</source>
        <translation>Errore sconosciuto</translation>
    </message>
</context>
<context>
    <name>tintavo::MsgCaption</name>
    <message>
        <source>Message</source>
        <translation>Messaggio</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Avviso</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Errore</translation>
    </message>
    <message>
        <source>Question</source>
        <translation>Domanda</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Informazione</translation>
    </message>
</context>
<context>
    <name>tintavo::TAboutDlg</name>
    <message>
        <source>About</source>
        <translation>Informazioni su</translation>
    </message>
    <message>
        <source>Application Name :</source>
        <translation>Nome dell&apos;applicazione:</translation>
    </message>
    <message>
        <source>Version :</source>
        <translation>Versione:</translation>
    </message>
    <message>
        <source>Application</source>
        <translation>Applicazione</translation>
    </message>
    <message>
        <source>Application name :</source>
        <translation>Nome dell&apos;applicazione:</translation>
    </message>
    <message>
        <source>Email</source>
        <translation>E-mail</translation>
    </message>
    <message>
        <source>Web Site</source>
        <translation>Sito web</translation>
    </message>
    <message>
        <source>Forums</source>
        <translation>Forum</translation>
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
        <translation>Elaborazione in serie</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Fatto</translation>
    </message>
    <message>
        <source>Cancelled</source>
        <translation>Annullato</translation>
    </message>
    <message>
        <source>Picture</source>
        <translation>Immagine</translation>
    </message>
    <message>
        <source>Result</source>
        <translation>Risultato</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>Avvia</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annulla</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Chiudi</translation>
    </message>
    <message>
        <source>Pictures:</source>
        <translation>Immagini:</translation>
    </message>
    <message>
        <source>Add Pictures...</source>
        <translation>Aggiungi immagini...</translation>
    </message>
    <message>
        <source>Add Folder...</source>
        <translation>Aggiungi cartella...</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Svuota</translation>
    </message>
    <message>
        <source>Choose...</source>
        <translation>Scegli...</translation>
    </message>
    <message>
        <source>Output folder:</source>
        <translation>Cartella di destinazione:</translation>
    </message>
    <message>
        <source>The current selection</source>
        <translation>La selezione attuale</translation>
    </message>
    <message>
        <source>A recipe file</source>
        <translation>Un file di ricetta</translation>
    </message>
    <message>
        <source>Recipe:</source>
        <translation>Ricetta:</translation>
    </message>
    <message>
        <source>Export type:</source>
        <translation>Tipo di esportazione:</translation>
    </message>
    <message>
        <source>Tintavo recipe</source>
        <translation>Ricetta Tintavo</translation>
    </message>
    <message>
        <source>Pictures</source>
        <translation>Immagini</translation>
    </message>
    <message>
        <source>Add pictures</source>
        <translation>Aggiungi immagini</translation>
    </message>
    <message>
        <source>Add a folder</source>
        <translation>Aggiungi una cartella</translation>
    </message>
    <message>
        <source>Clear the pictures</source>
        <translation>Svuota l'elenco delle immagini</translation>
    </message>
    <message>
        <source>Output folder</source>
        <translation>Cartella di destinazione</translation>
    </message>
    <message>
        <source>Choose the output folder</source>
        <translation>Scegli la cartella di destinazione</translation>
    </message>
    <message>
        <source>Recipe</source>
        <translation>Ricetta</translation>
    </message>
    <message>
        <source>Recipe file</source>
        <translation>File di ricetta</translation>
    </message>
    <message>
        <source>Choose a recipe file</source>
        <translation>Scegli un file di ricetta</translation>
    </message>
    <message>
        <source>Export type</source>
        <translation>Tipo di esportazione</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>Avanzamento</translation>
    </message>
    <message>
        <source>Results</source>
        <translation>Risultati</translation>
    </message>
    <message>
        <source>Choose a recipe file.</source>
        <translation>Scegliere un file di ricetta.</translation>
    </message>
    <message>
        <source>Unable to save the recipe: %1</source>
        <translation>Impossibile salvare la ricetta: %1</translation>
    </message>
    <message>
        <source>Add the pictures and choose an output folder.</source>
        <translation>Aggiungere le immagini e scegliere una cartella di destinazione.</translation>
    </message>
    <message>
        <source>Failed: %1</source>
        <translation>Non riuscito: %1</translation>
    </message>
    <message>
        <source>Waiting</source>
        <translation>In attesa</translation>
    </message>
</context>
<context>
    <name>tintavo::TExportOptionsDialog</name>
    <message>
        <source>Export options</source>
        <translation>Opzioni di esportazione</translation>
    </message>
    <message>
        <source>Quality (JPEG, WebP, AVIF, JPEG XL):</source>
        <translation>Qualità (JPEG, WebP, AVIF, JPEG XL):</translation>
    </message>
    <message>
        <source>Lossless WebP, AVIF and JPEG XL</source>
        <translation>WebP, AVIF e JPEG XL senza perdita</translation>
    </message>
    <message>
        <source>Keep metadata</source>
        <translation>Mantieni i metadati</translation>
    </message>
    <message>
        <source>The picture&apos;s EXIF (orientation 1, the exported size) and XMP</source>
        <translation>I dati EXIF dell&apos;immagine (orientamento 1, la dimensione esportata) e XMP</translation>
    </message>
    <message>
        <source>Remove location</source>
        <translation>Rimuovi la posizione</translation>
    </message>
    <message>
        <source>Leave the GPS data out of the kept metadata</source>
        <translation>Escludere i dati GPS dai metadati mantenuti</translation>
    </message>
</context>
<context>
    <name>tintavo::TMainDlg</name>
    <message>
        <source>Welcome to Tintavo !</source>
        <translation>Benvenuti in Tintavo!</translation>
    </message>
    <message>
        <source>Picture</source>
        <translation>Immagine</translation>
    </message>
    <message>
        <source>Load</source>
        <translation>Carica</translation>
    </message>
    <message>
        <source>Thresholds</source>
        <translation>Soglie</translation>
    </message>
    <message>
        <source>Narrow</source>
        <translation>Stretto</translation>
    </message>
    <message>
        <source>Medium</source>
        <translation>Medio</translation>
    </message>
    <message>
        <source>Large</source>
        <translation>Ampio</translation>
    </message>
    <message>
        <source>Central Color (CC)</source>
        <translation>Colore centrale (CC)</translation>
    </message>
    <message>
        <source>Red</source>
        <translation>Rosso</translation>
    </message>
    <message>
        <source>Green</source>
        <translation>Verde</translation>
    </message>
    <message>
        <source>Blue</source>
        <translation>Blu</translation>
    </message>
    <message>
        <source>Click on the picture to set the Central Color</source>
        <translation>Un clic sull&apos;immagine sceglie il CC</translation>
    </message>
    <message>
        <source>On the fly Color</source>
        <translation>Colore sotto il puntatore</translation>
    </message>
    <message>
        <source>Color</source>
        <translation>Colore</translation>
    </message>
    <message>
        <source>Distance from CC</source>
        <translation>Distanza dal CC</translation>
    </message>
    <message>
        <source>Action</source>
        <translation>Azione</translation>
    </message>
    <message>
        <source>Render</source>
        <translation>Applica</translation>
    </message>
    <message>
        <source>Filter</source>
        <translation>Filtra</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>Azzera</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Salva</translation>
    </message>
    <message>
        <source>Display</source>
        <translation>Mostra</translation>
    </message>
    <message>
        <source>Mask</source>
        <translation>Maschera</translation>
    </message>
    <message>
        <source>File</source>
        <translation>File</translation>
    </message>
    <message>
        <source>Load File</source>
        <translation>Carica file</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Chiudi</translation>
    </message>
    <message>
        <source>View</source>
        <translation>Visualizza</translation>
    </message>
    <message>
        <source>Zoom Window</source>
        <translation>Finestra di zoom</translation>
    </message>
    <message>
        <source>Open log file</source>
        <translation>Apri il file di registro</translation>
    </message>
    <message>
        <source>Check for update...</source>
        <translation>Cerca aggiornamenti...</translation>
    </message>
    <message>
        <source>Change Log</source>
        <translation>Registro delle modifiche</translation>
    </message>
    <message>
        <source>Bug report, Feature request, Known issues</source>
        <translation>Segnala un errore, Richiedi una funzione, Problemi noti</translation>
    </message>
    <message>
        <source>About...</source>
        <translation>Informazioni...</translation>
    </message>
    <message>
        <source>Step 1 : Load your picture</source>
        <translation>Passo 1: caricate la vostra immagine</translation>
    </message>
    <message>
        <source>Step 2 : Set the Central Color</source>
        <translation>Passo 2: scegliete il colore centrale</translation>
    </message>
    <message>
        <source>Step 3 : Adjust thresholds to select to proper neighbourhood</source>
        <translation>Passo 3: regolate le soglie per selezionare l&apos;intorno giusto</translation>
    </message>
    <message>
        <source>Step 4 : Save your work</source>
        <translation>Passo 4: salvate il vostro lavoro</translation>
    </message>
    <message>
        <source>Unable to load file</source>
        <translation>Impossibile caricare il file</translation>
    </message>
    <message>
        <source>Picture file</source>
        <translation>File immagine</translation>
    </message>
    <message>
        <source>Choose a picture to load</source>
        <translation>Scegliere un&apos;immagine da caricare</translation>
    </message>
    <message>
        <source>A picture only, without an action</source>
        <translation>Solo un&apos;immagine, senza azione</translation>
    </message>
    <message>
        <source>Palette picture</source>
        <translation>Immagine della tavolozza</translation>
    </message>
    <message>
        <source>Colour dropper picture</source>
        <translation>Immagine del contagocce</translation>
    </message>
    <message>
        <source>Red threshold</source>
        <translation>Soglia del rosso</translation>
    </message>
    <message>
        <source>Green threshold</source>
        <translation>Soglia del verde</translation>
    </message>
    <message>
        <source>Blue threshold</source>
        <translation>Soglia del blu</translation>
    </message>
    <message>
        <source>How far the red of a pixel may lie from the red of the Central Color for the pixel to keep its colour, 0 to 255</source>
        <translation>Quanto il rosso di un pixel può scostarsi dal rosso del colore centrale perché il pixel mantenga il suo colore, da 0 a 255</translation>
    </message>
    <message>
        <source>How far the green of a pixel may lie from the green of the Central Color for the pixel to keep its colour, 0 to 255</source>
        <translation>Quanto il verde di un pixel può scostarsi dal verde del colore centrale perché il pixel mantenga il suo colore, da 0 a 255</translation>
    </message>
    <message>
        <source>How far the blue of a pixel may lie from the blue of the Central Color for the pixel to keep its colour, 0 to 255</source>
        <translation>Quanto il blu di un pixel può scostarsi dal blu del colore centrale perché il pixel mantenga il suo colore, da 0 a 255</translation>
    </message>
    <message>
        <source>Sets the three thresholds to 15</source>
        <translation>Porta le tre soglie a 15</translation>
    </message>
    <message>
        <source>Sets the three thresholds to 30</source>
        <translation>Porta le tre soglie a 30</translation>
    </message>
    <message>
        <source>Sets the three thresholds to 50</source>
        <translation>Porta le tre soglie a 50</translation>
    </message>
    <message>
        <source>Central Color red</source>
        <translation>Rosso del colore centrale</translation>
    </message>
    <message>
        <source>Central Color green</source>
        <translation>Verde del colore centrale</translation>
    </message>
    <message>
        <source>Central Color blue</source>
        <translation>Blu del colore centrale</translation>
    </message>
    <message>
        <source>The colour to keep; set it by picking a point of a picture view</source>
        <translation>Il colore da mantenere; si sceglie indicando un punto di una vista dell&apos;immagine</translation>
    </message>
    <message>
        <source>On the fly Color red</source>
        <translation>Rosso del colore sotto il puntatore</translation>
    </message>
    <message>
        <source>On the fly Color green</source>
        <translation>Verde del colore sotto il puntatore</translation>
    </message>
    <message>
        <source>On the fly Color blue</source>
        <translation>Blu del colore sotto il puntatore</translation>
    </message>
    <message>
        <source>The colour of the picture under the pointer or the keyboard cursor</source>
        <translation>Il colore dell&apos;immagine sotto il puntatore o il cursore della tastiera</translation>
    </message>
    <message>
        <source>Applies the Central Color and the thresholds</source>
        <translation>Applica il colore centrale e le soglie</translation>
    </message>
    <message>
        <source>Removes specks and holes from the selection</source>
        <translation>Toglie i puntini e i buchi dalla selezione</translation>
    </message>
    <message>
        <source>Sets the three thresholds to 255</source>
        <translation>Porta le tre soglie a 255</translation>
    </message>
    <message>
        <source>Saves the result as a JPEG file</source>
        <translation>Salva il risultato come file JPEG</translation>
    </message>
    <message>
        <source>Render progress</source>
        <translation>Avanzamento dell&apos;applicazione</translation>
    </message>
    <message>
        <source>Show the picture</source>
        <translation>Mostra l&apos;immagine</translation>
    </message>
    <message>
        <source>Show the mask</source>
        <translation>Mostra la maschera</translation>
    </message>
    <message>
        <source>The result view shows the picture</source>
        <translation>La vista del risultato mostra l&apos;immagine</translation>
    </message>
    <message>
        <source>The result view shows the selection mask</source>
        <translation>La vista del risultato mostra la maschera di selezione</translation>
    </message>
    <message>
        <source>Result</source>
        <translation>Risultato</translation>
    </message>
    <message>
        <source>Original picture</source>
        <translation>Immagine originale</translation>
    </message>
    <message>
        <source>Arrow keys move the cursor, Enter picks its colour as the Central Color.</source>
        <translation>Le frecce spostano il cursore, Invio ne prende il colore come colore centrale.</translation>
    </message>
    <message>
        <source>The selection mask: white where the colour is kept.</source>
        <translation>La maschera di selezione: bianco dove il colore è mantenuto.</translation>
    </message>
    <message>
        <source>The picture with the colour kept and the rest grey.</source>
        <translation>L&apos;immagine con il colore mantenuto e il resto in grigio.</translation>
    </message>
    <message>
        <source>The picture as loaded.</source>
        <translation>L&apos;immagine come è stata caricata.</translation>
    </message>
    <message>
        <source>Under the cursor, pixel %1, %2: red %3, green %4, blue %5.</source>
        <translation>Sotto il cursore, pixel %1, %2: rosso %3, verde %4, blu %5.</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Copia</translation>
    </message>
    <message>
        <source>Paste</source>
        <translation>Incolla</translation>
    </message>
    <message>
        <source>The clipboard holds no picture.</source>
        <translation>Gli appunti non contengono un&apos;immagine.</translation>
    </message>
    <message>
        <source>Unable to write %1</source>
        <translation>Impossibile scrivere %1</translation>
    </message>
    <message>
        <source>Open Recent</source>
        <translation>Apri recenti</translation>
    </message>
    <message>
        <source>%1 cannot be found.</source>
        <translation>Impossibile trovare %1.</translation>
    </message>
    <message>
        <source>%1 already exists.<byte value="xd"/>
Do you want to replace it ?</source>
        <translation>%1 esiste già.<byte value="xd"/>
Sostituirlo?</translation>
    </message>
    <message>
        <source>Unable to save %1 : %2</source>
        <translation>Impossibile salvare %1: %2</translation>
    </message>
    <message>
        <source>A new version of %1 is available. Do you want to download update now ?</source>
        <translation>È disponibile una nuova versione di %1. Scaricare l&apos;aggiornamento ora?</translation>
    </message>
    <message>
        <source>%1 is already up to date.</source>
        <translation>%1 è già aggiornato.</translation>
    </message>
    <message>
        <source>Edit</source>
        <translation>Modifica</translation>
    </message>
    <message>
        <source>Undo</source>
        <translation>Annulla</translation>
    </message>
    <message>
        <source>Redo</source>
        <translation>Ripeti</translation>
    </message>
    <message>
        <source>Export options</source>
        <translation>Opzioni di esportazione</translation>
    </message>
    <message>
        <source>Tintavo recipe</source>
        <translation>Ricetta Tintavo</translation>
    </message>
    <message>
        <source>Save Recipe...</source>
        <translation>Salva ricetta...</translation>
    </message>
    <message>
        <source>Open Recipe...</source>
        <translation>Apri ricetta...</translation>
    </message>
    <message>
        <source>Batch...</source>
        <translation>Elaborazione in serie...</translation>
    </message>
    <message>
        <source>Unable to save the recipe: %1</source>
        <translation>Impossibile salvare la ricetta: %1</translation>
    </message>
    <message>
        <source>Unable to open the recipe: %1</source>
        <translation>Impossibile aprire la ricetta: %1</translation>
    </message>
    <message>
        <source>Reading the camera RAW</source>
        <translation>Lettura del RAW della fotocamera</translation>
    </message>
</context>
<context>
    <name>tintavo::TZoomView</name>
    <message>
        <source>Zoomed result</source>
        <translation>Risultato ingrandito</translation>
    </message>
    <message>
        <source>The result at the chosen zoom. Plus and minus zoom in and out, 1 shows it at full size, 0 fits it in the window, Space held shows the picture as loaded.</source>
        <translation>Il risultato allo zoom scelto. Più e meno ingrandiscono e riducono, 1 lo mostra a grandezza reale, 0 lo adatta alla finestra, Spazio tenuto premuto mostra l&apos;immagine come è stata caricata.</translation>
    </message>
    <message>
        <source>Arrow keys move the pointer, Enter picks its colour as the Central Color.</source>
        <translation>Le frecce spostano il puntatore, Invio ne prende il colore come colore centrale.</translation>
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
        <translation>Riquadro RGB</translation>
    </message>
    <message>
        <source>Hue</source>
        <translation>Tonalità</translation>
    </message>
    <message>
        <source>Perceptual</source>
        <translation>Percettivo</translation>
    </message>
    <message>
        <source>Average</source>
        <translation>Media</translation>
    </message>
    <message>
        <source>Luminance</source>
        <translation>Luminanza</translation>
    </message>
    <message>
        <source>Colour model</source>
        <translation>Modello di colore</translation>
    </message>
    <message>
        <source>Hue tolerance</source>
        <translation>Tolleranza di tonalità</translation>
    </message>
    <message>
        <source>Chroma floor</source>
        <translation>Croma minimo</translation>
    </message>
    <message>
        <source>Perceptual radius</source>
        <translation>Raggio percettivo</translation>
    </message>
    <message>
        <source>Soft edge</source>
        <translation>Bordo morbido</translation>
    </message>
    <message>
        <source>Grey</source>
        <translation>Grigio</translation>
    </message>
    <message>
        <source>Strength</source>
        <translation>Intensità</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>Disattivato</translation>
    </message>
    <message>
        <source>Keep</source>
        <translation>Mantieni</translation>
    </message>
    <message>
        <source>Clear strokes</source>
        <translation>Cancella tratti</translation>
    </message>
    <message>
        <source>Touch-up brush</source>
        <translation>Pennello di ritocco</translation>
    </message>
    <message>
        <source>Brush</source>
        <translation>Pennello</translation>
    </message>
    <message>
        <source>Brush radius</source>
        <translation>Raggio del pennello</translation>
    </message>
    <message>
        <source>Brush softness</source>
        <translation>Morbidezza del pennello</translation>
    </message>
    <message>
        <source>All</source>
        <translation>Tutto</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>Connessa</translation>
    </message>
    <message>
        <source>Near</source>
        <translation>Vicina</translation>
    </message>
    <message>
        <source>Region</source>
        <translation>Regione</translation>
    </message>
    <message>
        <source>Near radius</source>
        <translation>Raggio di vicinanza</translation>
    </message>
    <message>
        <source>Refine edges</source>
        <translation>Rifinisci i bordi</translation>
    </message>
    <message>
        <source>Result</source>
        <translation>Risultato</translation>
    </message>
    <message>
        <source>Split</source>
        <translation>Divisa</translation>
    </message>
    <message>
        <source>Mask overlay</source>
        <translation>Maschera sovrapposta</translation>
    </message>
    <message>
        <source>Compare</source>
        <translation>Confronto</translation>
    </message>
    <message>
        <source>Open a picture to find its subject</source>
        <translation>Apri un&apos;immagine per trovarne il soggetto</translation>
    </message>
    <message>
        <source>Subject</source>
        <translation>Soggetto</translation>
    </message>
    <message>
        <source>Subject (finding...)</source>
        <translation>Soggetto (ricerca...)</translation>
    </message>
</context>
</TS>
