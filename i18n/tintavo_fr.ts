<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="fr_FR">
<context>
    <name>tintavo::ErrorReport</name>
    <message>
        <source>Unknown error</source>
        <translation>Erreur inconnue</translation>
    </message>
</context>
<context>
    <name>tintavo::MsgCaption</name>
    <message>
        <source>Message</source>
        <translation>Message</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Avertissement</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Erreur</translation>
    </message>
    <message>
        <source>Question</source>
        <translation>Question</translation>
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
        <translation>À propos de</translation>
    </message>
    <message>
        <source>Application Name :</source>
        <translation>Nom de l&apos;application :</translation>
    </message>
    <message>
        <source>Version :</source>
        <translation>Version :</translation>
    </message>
    <message>
        <source>Application</source>
        <translation>Application</translation>
    </message>
    <message>
        <source>Application name :</source>
        <translation>Nom de l&apos;application :</translation>
    </message>
    <message>
        <source>Email</source>
        <translation>Courriel</translation>
    </message>
    <message>
        <source>Web Site</source>
        <translation>Site web</translation>
    </message>
    <message>
        <source>Forums</source>
        <translation>Forums</translation>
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
        <translation>Traitement par lots</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Terminé</translation>
    </message>
    <message>
        <source>Cancelled</source>
        <translation>Annulé</translation>
    </message>
    <message>
        <source>Picture</source>
        <translation>Image</translation>
    </message>
    <message>
        <source>Result</source>
        <translation>Résultat</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>Démarrer</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Fermer</translation>
    </message>
    <message>
        <source>Pictures:</source>
        <translation>Images :</translation>
    </message>
    <message>
        <source>Add Pictures...</source>
        <translation>Ajouter des images...</translation>
    </message>
    <message>
        <source>Add Folder...</source>
        <translation>Ajouter un dossier...</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Vider</translation>
    </message>
    <message>
        <source>Choose...</source>
        <translation>Choisir...</translation>
    </message>
    <message>
        <source>Output folder:</source>
        <translation>Dossier de sortie :</translation>
    </message>
    <message>
        <source>The current selection</source>
        <translation>La sélection actuelle</translation>
    </message>
    <message>
        <source>A recipe file</source>
        <translation>Un fichier de recette</translation>
    </message>
    <message>
        <source>Recipe:</source>
        <translation>Recette :</translation>
    </message>
    <message>
        <source>Export type:</source>
        <translation>Type d'export :</translation>
    </message>
    <message>
        <source>Tintavo recipe</source>
        <translation>Recette Tintavo</translation>
    </message>
    <message>
        <source>Pictures</source>
        <translation>Images</translation>
    </message>
    <message>
        <source>Add pictures</source>
        <translation>Ajouter des images</translation>
    </message>
    <message>
        <source>Add a folder</source>
        <translation>Ajouter un dossier</translation>
    </message>
    <message>
        <source>Clear the pictures</source>
        <translation>Vider la liste des images</translation>
    </message>
    <message>
        <source>Output folder</source>
        <translation>Dossier de sortie</translation>
    </message>
    <message>
        <source>Choose the output folder</source>
        <translation>Choisir le dossier de sortie</translation>
    </message>
    <message>
        <source>Recipe</source>
        <translation>Recette</translation>
    </message>
    <message>
        <source>Recipe file</source>
        <translation>Fichier de recette</translation>
    </message>
    <message>
        <source>Choose a recipe file</source>
        <translation>Choisir un fichier de recette</translation>
    </message>
    <message>
        <source>Export type</source>
        <translation>Type d'export</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>Progression</translation>
    </message>
    <message>
        <source>Results</source>
        <translation>Résultats</translation>
    </message>
    <message>
        <source>Choose a recipe file.</source>
        <translation>Choisissez un fichier de recette.</translation>
    </message>
    <message>
        <source>Unable to save the recipe: %1</source>
        <translation>Impossible d'enregistrer la recette : %1</translation>
    </message>
    <message>
        <source>Add the pictures and choose an output folder.</source>
        <translation>Ajoutez les images et choisissez un dossier de sortie.</translation>
    </message>
    <message>
        <source>Failed: %1</source>
        <translation>Échec : %1</translation>
    </message>
    <message>
        <source>Waiting</source>
        <translation>En attente</translation>
    </message>
</context>
<context>
    <name>tintavo::TExportOptionsDialog</name>
    <message>
        <source>Export options</source>
        <translation>Options d&apos;exportation</translation>
    </message>
    <message>
        <source>Quality (JPEG, WebP, AVIF, JPEG XL):</source>
        <translation>Qualité (JPEG, WebP, AVIF, JPEG XL) :</translation>
    </message>
    <message>
        <source>Lossless WebP, AVIF and JPEG XL</source>
        <translation>WebP, AVIF et JPEG XL sans perte</translation>
    </message>
    <message>
        <source>Keep metadata</source>
        <translation>Garder les métadonnées</translation>
    </message>
    <message>
        <source>The picture&apos;s EXIF (orientation 1, the exported size) and XMP</source>
        <translation>Les données EXIF de l&apos;image (orientation 1, la taille exportée) et XMP</translation>
    </message>
    <message>
        <source>Remove location</source>
        <translation>Retirer la position</translation>
    </message>
    <message>
        <source>Leave the GPS data out of the kept metadata</source>
        <translation>Ne pas garder les données GPS dans les métadonnées</translation>
    </message>
</context>
<context>
    <name>tintavo::TMainDlg</name>
    <message>
        <source>Welcome to Tintavo !</source>
        <translation>Bienvenue dans Tintavo !</translation>
    </message>
    <message>
        <source>Picture</source>
        <translation>Image</translation>
    </message>
    <message>
        <source>Load</source>
        <translation>Charger</translation>
    </message>
    <message>
        <source>Thresholds</source>
        <translation>Seuils</translation>
    </message>
    <message>
        <source>Narrow</source>
        <translation>Étroit</translation>
    </message>
    <message>
        <source>Medium</source>
        <translation>Moyen</translation>
    </message>
    <message>
        <source>Large</source>
        <translation>Large</translation>
    </message>
    <message>
        <source>Central Color (CC)</source>
        <translation>Couleur centrale (CC)</translation>
    </message>
    <message>
        <source>Red</source>
        <translation>Rouge</translation>
    </message>
    <message>
        <source>Green</source>
        <translation>Vert</translation>
    </message>
    <message>
        <source>Blue</source>
        <translation>Bleu</translation>
    </message>
    <message>
        <source>Click on the picture to set the Central Color</source>
        <translation>Un clic sur l&apos;image choisit la CC</translation>
    </message>
    <message>
        <source>On the fly Color</source>
        <translation>Couleur survolée</translation>
    </message>
    <message>
        <source>Color</source>
        <translation>Couleur</translation>
    </message>
    <message>
        <source>Distance from CC</source>
        <translation>Distance à la CC</translation>
    </message>
    <message>
        <source>Action</source>
        <translation>Action</translation>
    </message>
    <message>
        <source>Render</source>
        <translation>Rendu</translation>
    </message>
    <message>
        <source>Filter</source>
        <translation>Filtrer</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>Réinit.</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Enregistrer</translation>
    </message>
    <message>
        <source>Display</source>
        <translation>Affichage</translation>
    </message>
    <message>
        <source>Mask</source>
        <translation>Masque</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Fichier</translation>
    </message>
    <message>
        <source>Load File</source>
        <translation>Charger un fichier</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Fermer</translation>
    </message>
    <message>
        <source>View</source>
        <translation>Affichage</translation>
    </message>
    <message>
        <source>Zoom Window</source>
        <translation>Fenêtre de zoom</translation>
    </message>
    <message>
        <source>Open log file</source>
        <translation>Ouvrir le journal</translation>
    </message>
    <message>
        <source>Check for update...</source>
        <translation>Rechercher une mise à jour...</translation>
    </message>
    <message>
        <source>Change Log</source>
        <translation>Historique des versions</translation>
    </message>
    <message>
        <source>Bug report, Feature request, Known issues</source>
        <translation>Signaler un bogue, Suggérer une fonction, Problèmes connus</translation>
    </message>
    <message>
        <source>About...</source>
        <translation>À propos...</translation>
    </message>
    <message>
        <source>Step 1 : Load your picture</source>
        <translation>Étape 1 : chargez votre image</translation>
    </message>
    <message>
        <source>Step 2 : Set the Central Color</source>
        <translation>Étape 2 : choisissez la couleur centrale</translation>
    </message>
    <message>
        <source>Step 3 : Adjust thresholds to select to proper neighbourhood</source>
        <translation>Étape 3 : réglez les seuils pour sélectionner le bon voisinage</translation>
    </message>
    <message>
        <source>Step 4 : Save your work</source>
        <translation>Étape 4 : enregistrez votre travail</translation>
    </message>
    <message>
        <source>Unable to load file</source>
        <translation>Impossible de charger le fichier</translation>
    </message>
    <message>
        <source>Picture file</source>
        <translation>Fichier image</translation>
    </message>
    <message>
        <source>Choose a picture to load</source>
        <translation>Choisir une image à charger</translation>
    </message>
    <message>
        <source>A picture only, without an action</source>
        <translation>Une simple image, sans action</translation>
    </message>
    <message>
        <source>Palette picture</source>
        <translation>Image de palette</translation>
    </message>
    <message>
        <source>Colour dropper picture</source>
        <translation>Image de pipette</translation>
    </message>
    <message>
        <source>Red threshold</source>
        <translation>Seuil du rouge</translation>
    </message>
    <message>
        <source>Green threshold</source>
        <translation>Seuil du vert</translation>
    </message>
    <message>
        <source>Blue threshold</source>
        <translation>Seuil du bleu</translation>
    </message>
    <message>
        <source>How far the red of a pixel may lie from the red of the Central Color for the pixel to keep its colour, 0 to 255</source>
        <translation>Écart permis entre le rouge d&apos;un pixel et celui de la couleur centrale pour que le pixel garde sa couleur, de 0 à 255</translation>
    </message>
    <message>
        <source>How far the green of a pixel may lie from the green of the Central Color for the pixel to keep its colour, 0 to 255</source>
        <translation>Écart permis entre le vert d&apos;un pixel et celui de la couleur centrale pour que le pixel garde sa couleur, de 0 à 255</translation>
    </message>
    <message>
        <source>How far the blue of a pixel may lie from the blue of the Central Color for the pixel to keep its colour, 0 to 255</source>
        <translation>Écart permis entre le bleu d&apos;un pixel et celui de la couleur centrale pour que le pixel garde sa couleur, de 0 à 255</translation>
    </message>
    <message>
        <source>Sets the three thresholds to 15</source>
        <translation>Met les trois seuils à 15</translation>
    </message>
    <message>
        <source>Sets the three thresholds to 30</source>
        <translation>Met les trois seuils à 30</translation>
    </message>
    <message>
        <source>Sets the three thresholds to 50</source>
        <translation>Met les trois seuils à 50</translation>
    </message>
    <message>
        <source>Central Color red</source>
        <translation>Rouge de la couleur centrale</translation>
    </message>
    <message>
        <source>Central Color green</source>
        <translation>Vert de la couleur centrale</translation>
    </message>
    <message>
        <source>Central Color blue</source>
        <translation>Bleu de la couleur centrale</translation>
    </message>
    <message>
        <source>The colour to keep; set it by picking a point of a picture view</source>
        <translation>La couleur à garder ; choisissez-la en désignant un point d&apos;une vue de l&apos;image</translation>
    </message>
    <message>
        <source>On the fly Color red</source>
        <translation>Rouge de la couleur survolée</translation>
    </message>
    <message>
        <source>On the fly Color green</source>
        <translation>Vert de la couleur survolée</translation>
    </message>
    <message>
        <source>On the fly Color blue</source>
        <translation>Bleu de la couleur survolée</translation>
    </message>
    <message>
        <source>The colour of the picture under the pointer or the keyboard cursor</source>
        <translation>La couleur de l&apos;image sous le pointeur ou le curseur du clavier</translation>
    </message>
    <message>
        <source>Applies the Central Color and the thresholds</source>
        <translation>Applique la couleur centrale et les seuils</translation>
    </message>
    <message>
        <source>Removes specks and holes from the selection</source>
        <translation>Retire les points isolés et les trous de la sélection</translation>
    </message>
    <message>
        <source>Sets the three thresholds to 255</source>
        <translation>Met les trois seuils à 255</translation>
    </message>
    <message>
        <source>Saves the result as a JPEG file</source>
        <translation>Enregistre le résultat dans un fichier JPEG</translation>
    </message>
    <message>
        <source>Render progress</source>
        <translation>Avancement du rendu</translation>
    </message>
    <message>
        <source>Show the picture</source>
        <translation>Montrer l&apos;image</translation>
    </message>
    <message>
        <source>Show the mask</source>
        <translation>Montrer le masque</translation>
    </message>
    <message>
        <source>The result view shows the picture</source>
        <translation>La vue du résultat montre l&apos;image</translation>
    </message>
    <message>
        <source>The result view shows the selection mask</source>
        <translation>La vue du résultat montre le masque de sélection</translation>
    </message>
    <message>
        <source>Result</source>
        <translation>Résultat</translation>
    </message>
    <message>
        <source>Original picture</source>
        <translation>Image d&apos;origine</translation>
    </message>
    <message>
        <source>Arrow keys move the cursor, Enter picks its colour as the Central Color.</source>
        <translation>Les flèches déplacent le curseur, Entrée prend sa couleur comme couleur centrale.</translation>
    </message>
    <message>
        <source>The selection mask: white where the colour is kept.</source>
        <translation>Le masque de sélection : blanc là où la couleur est gardée.</translation>
    </message>
    <message>
        <source>The picture with the colour kept and the rest grey.</source>
        <translation>L&apos;image avec la couleur gardée et le reste en gris.</translation>
    </message>
    <message>
        <source>The picture as loaded.</source>
        <translation>L&apos;image telle que chargée.</translation>
    </message>
    <message>
        <source>Under the cursor, pixel %1, %2: red %3, green %4, blue %5.</source>
        <translation>Sous le curseur, pixel %1, %2 : rouge %3, vert %4, bleu %5.</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Copier</translation>
    </message>
    <message>
        <source>Paste</source>
        <translation>Coller</translation>
    </message>
    <message>
        <source>The clipboard holds no picture.</source>
        <translation>Le presse-papiers ne contient pas d&apos;image.</translation>
    </message>
    <message>
        <source>Unable to write %1</source>
        <translation>Impossible d&apos;écrire %1</translation>
    </message>
    <message>
        <source>Open Recent</source>
        <translation>Ouvrir un fichier récent</translation>
    </message>
    <message>
        <source>%1 cannot be found.</source>
        <translation>%1 est introuvable.</translation>
    </message>
    <message>
        <source>%1 already exists.<byte value="xd"/>
Do you want to replace it ?</source>
        <translation>%1 existe déjà.<byte value="xd"/>
Voulez-vous le remplacer ?</translation>
    </message>
    <message>
        <source>Unable to save %1 : %2</source>
        <translation>Impossible d&apos;enregistrer %1 : %2</translation>
    </message>
    <message>
        <source>A new version of %1 is available. Do you want to download update now ?</source>
        <translation>Une nouvelle version de %1 est disponible. Voulez-vous télécharger la mise à jour maintenant ?</translation>
    </message>
    <message>
        <source>%1 is already up to date.</source>
        <translation>%1 est déjà à jour.</translation>
    </message>
    <message>
        <source>Edit</source>
        <translation>Édition</translation>
    </message>
    <message>
        <source>Undo</source>
        <translation>Annuler</translation>
    </message>
    <message>
        <source>Redo</source>
        <translation>Rétablir</translation>
    </message>
    <message>
        <source>Export options</source>
        <translation>Options d&apos;exportation</translation>
    </message>
    <message>
        <source>Tintavo recipe</source>
        <translation>Recette Tintavo</translation>
    </message>
    <message>
        <source>Save Recipe...</source>
        <translation>Enregistrer la recette...</translation>
    </message>
    <message>
        <source>Open Recipe...</source>
        <translation>Ouvrir une recette...</translation>
    </message>
    <message>
        <source>Batch...</source>
        <translation>Traitement par lots...</translation>
    </message>
    <message>
        <source>Unable to save the recipe: %1</source>
        <translation>Impossible d'enregistrer la recette : %1</translation>
    </message>
    <message>
        <source>Unable to open the recipe: %1</source>
        <translation>Impossible d'ouvrir la recette : %1</translation>
    </message>
    <message>
        <source>Reading the camera RAW</source>
        <translation>Lecture du RAW de l&apos;appareil photo</translation>
    </message>
</context>
<context>
    <name>tintavo::TZoomView</name>
    <message>
        <source>Zoomed result</source>
        <translation>Résultat agrandi</translation>
    </message>
    <message>
        <source>The result at the chosen zoom. Plus and minus zoom in and out, 1 shows it at full size, 0 fits it in the window, Space held shows the picture as loaded.</source>
        <translation>Le résultat au zoom choisi. Plus et moins agrandissent et réduisent, 1 le montre en taille réelle, 0 l&apos;ajuste à la fenêtre, Espace maintenu montre l&apos;image telle que chargée.</translation>
    </message>
    <message>
        <source>Arrow keys move the pointer, Enter picks its colour as the Central Color.</source>
        <translation>Les flèches déplacent le pointeur, Entrée prend sa couleur comme couleur centrale.</translation>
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
        <translation>Boîte RVB</translation>
    </message>
    <message>
        <source>Hue</source>
        <translation>Teinte</translation>
    </message>
    <message>
        <source>Perceptual</source>
        <translation>Perceptuel</translation>
    </message>
    <message>
        <source>Average</source>
        <translation>Moyenne</translation>
    </message>
    <message>
        <source>Luminance</source>
        <translation>Luminance</translation>
    </message>
    <message>
        <source>Colour model</source>
        <translation>Modèle de couleur</translation>
    </message>
    <message>
        <source>Hue tolerance</source>
        <translation>Tolérance de teinte</translation>
    </message>
    <message>
        <source>Chroma floor</source>
        <translation>Saturation minimale</translation>
    </message>
    <message>
        <source>Perceptual radius</source>
        <translation>Rayon perceptuel</translation>
    </message>
    <message>
        <source>Soft edge</source>
        <translation>Bord adouci</translation>
    </message>
    <message>
        <source>Grey</source>
        <translation>Gris</translation>
    </message>
    <message>
        <source>Strength</source>
        <translation>Intensité</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>Désactivé</translation>
    </message>
    <message>
        <source>Keep</source>
        <translation>Garder</translation>
    </message>
    <message>
        <source>Clear strokes</source>
        <translation>Effacer les traits</translation>
    </message>
    <message>
        <source>Touch-up brush</source>
        <translation>Pinceau de retouche</translation>
    </message>
    <message>
        <source>Brush</source>
        <translation>Pinceau</translation>
    </message>
    <message>
        <source>Brush radius</source>
        <translation>Rayon du pinceau</translation>
    </message>
    <message>
        <source>Brush softness</source>
        <translation>Douceur du pinceau</translation>
    </message>
    <message>
        <source>All</source>
        <translation>Tout</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>Connexe</translation>
    </message>
    <message>
        <source>Near</source>
        <translation>Proche</translation>
    </message>
    <message>
        <source>Region</source>
        <translation>Région</translation>
    </message>
    <message>
        <source>Near radius</source>
        <translation>Rayon de proximité</translation>
    </message>
    <message>
        <source>Refine edges</source>
        <translation>Affiner les bords</translation>
    </message>
    <message>
        <source>Result</source>
        <translation>Résultat</translation>
    </message>
    <message>
        <source>Split</source>
        <translation>Vue partagée</translation>
    </message>
    <message>
        <source>Mask overlay</source>
        <translation>Masque superposé</translation>
    </message>
    <message>
        <source>Compare</source>
        <translation>Comparer</translation>
    </message>
    <message>
        <source>Open a picture to find its subject</source>
        <translation>Ouvrez une image pour en trouver le sujet</translation>
    </message>
    <message>
        <source>Subject</source>
        <translation>Sujet</translation>
    </message>
    <message>
        <source>Subject (finding...)</source>
        <translation>Sujet (recherche...)</translation>
    </message>
</context>
</TS>
