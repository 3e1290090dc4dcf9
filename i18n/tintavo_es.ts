<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es_ES">
<context>
    <name>tintavo::ErrorReport</name>
    <message>
        <source>Unknown error</source>
        <translation>Error desconocido</translation>
    </message>
</context>
<context>
    <name>tintavo::MsgCaption</name>
    <message>
        <source>Message</source>
        <translation>Mensaje</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Advertencia</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Question</source>
        <translation>Pregunta</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Información</translation>
    </message>
</context>
<context>
    <name>tintavo::TAboutDlg</name>
    <message>
        <source>About</source>
        <translation>Acerca de</translation>
    </message>
    <message>
        <source>Application Name :</source>
        <translation>Nombre de la aplicación:</translation>
    </message>
    <message>
        <source>Version :</source>
        <translation>Versión:</translation>
    </message>
    <message>
        <source>Application</source>
        <translation>Aplicación</translation>
    </message>
    <message>
        <source>Application name :</source>
        <translation>Nombre de la aplicación:</translation>
    </message>
    <message>
        <source>Email</source>
        <translation>Correo</translation>
    </message>
    <message>
        <source>Web Site</source>
        <translation>Sitio web</translation>
    </message>
    <message>
        <source>Forums</source>
        <translation>Foros</translation>
    </message>
    <message>
        <source>Ok</source>
        <translation>Aceptar</translation>
    </message>
</context>
<context>
    <name>tintavo::TBatchDialog</name>
    <message>
        <source>Batch</source>
        <translation>Lote</translation>
    </message>
    <message>
        <source>Done</source>
        <translation>Hecho</translation>
    </message>
    <message>
        <source>Cancelled</source>
        <translation>Cancelado</translation>
    </message>
    <message>
        <source>Picture</source>
        <translation>Imagen</translation>
    </message>
    <message>
        <source>Result</source>
        <translation>Resultado</translation>
    </message>
    <message>
        <source>Start</source>
        <translation>Iniciar</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Cerrar</translation>
    </message>
    <message>
        <source>Pictures:</source>
        <translation>Imágenes:</translation>
    </message>
    <message>
        <source>Add Pictures...</source>
        <translation>Añadir imágenes...</translation>
    </message>
    <message>
        <source>Add Folder...</source>
        <translation>Añadir carpeta...</translation>
    </message>
    <message>
        <source>Clear</source>
        <translation>Vaciar</translation>
    </message>
    <message>
        <source>Choose...</source>
        <translation>Elegir...</translation>
    </message>
    <message>
        <source>Output folder:</source>
        <translation>Carpeta de salida:</translation>
    </message>
    <message>
        <source>The current selection</source>
        <translation>La selección actual</translation>
    </message>
    <message>
        <source>A recipe file</source>
        <translation>Un archivo de receta</translation>
    </message>
    <message>
        <source>Recipe:</source>
        <translation>Receta:</translation>
    </message>
    <message>
        <source>Export type:</source>
        <translation>Tipo de exportación:</translation>
    </message>
    <message>
        <source>Tintavo recipe</source>
        <translation>Receta de Tintavo</translation>
    </message>
    <message>
        <source>Pictures</source>
        <translation>Imágenes</translation>
    </message>
    <message>
        <source>Add pictures</source>
        <translation>Añadir imágenes</translation>
    </message>
    <message>
        <source>Add a folder</source>
        <translation>Añadir una carpeta</translation>
    </message>
    <message>
        <source>Clear the pictures</source>
        <translation>Vaciar la lista de imágenes</translation>
    </message>
    <message>
        <source>Output folder</source>
        <translation>Carpeta de salida</translation>
    </message>
    <message>
        <source>Choose the output folder</source>
        <translation>Elegir la carpeta de salida</translation>
    </message>
    <message>
        <source>Recipe</source>
        <translation>Receta</translation>
    </message>
    <message>
        <source>Recipe file</source>
        <translation>Archivo de receta</translation>
    </message>
    <message>
        <source>Choose a recipe file</source>
        <translation>Elegir un archivo de receta</translation>
    </message>
    <message>
        <source>Export type</source>
        <translation>Tipo de exportación</translation>
    </message>
    <message>
        <source>Progress</source>
        <translation>Progreso</translation>
    </message>
    <message>
        <source>Results</source>
        <translation>Resultados</translation>
    </message>
    <message>
        <source>Choose a recipe file.</source>
        <translation>Elija un archivo de receta.</translation>
    </message>
    <message>
        <source>Unable to save the recipe: %1</source>
        <translation>No se puede guardar la receta: %1</translation>
    </message>
    <message>
        <source>Add the pictures and choose an output folder.</source>
        <translation>Añada las imágenes y elija una carpeta de salida.</translation>
    </message>
    <message>
        <source>Failed: %1</source>
        <translation>Error: %1</translation>
    </message>
    <message>
        <source>Waiting</source>
        <translation>En espera</translation>
    </message>
</context>
<context>
    <name>tintavo::TExportOptionsDialog</name>
    <message>
        <source>Export options</source>
        <translation>Opciones de exportación</translation>
    </message>
    <message>
        <source>Quality (JPEG, WebP, AVIF, JPEG XL):</source>
        <translation>Calidad (JPEG, WebP, AVIF, JPEG XL):</translation>
    </message>
    <message>
        <source>Lossless WebP, AVIF and JPEG XL</source>
        <translation>WebP, AVIF y JPEG XL sin pérdidas</translation>
    </message>
    <message>
        <source>Keep metadata</source>
        <translation>Conservar los metadatos</translation>
    </message>
    <message>
        <source>The picture&apos;s EXIF (orientation 1, the exported size) and XMP</source>
        <translation>El EXIF de la imagen (orientación 1, el tamaño exportado) y el XMP</translation>
    </message>
    <message>
        <source>Remove location</source>
        <translation>Quitar la ubicación</translation>
    </message>
    <message>
        <source>Leave the GPS data out of the kept metadata</source>
        <translation>Dejar los datos GPS fuera de los metadatos conservados</translation>
    </message>
</context>
<context>
    <name>tintavo::TMainDlg</name>
    <message>
        <source>Welcome to Tintavo !</source>
        <translation>¡Bienvenido a Tintavo!</translation>
    </message>
    <message>
        <source>Picture</source>
        <translation>Imagen</translation>
    </message>
    <message>
        <source>Load</source>
        <translation>Cargar</translation>
    </message>
    <message>
        <source>Thresholds</source>
        <translation>Umbrales</translation>
    </message>
    <message>
        <source>Narrow</source>
        <translation>Estrecho</translation>
    </message>
    <message>
        <source>Medium</source>
        <translation>Medio</translation>
    </message>
    <message>
        <source>Large</source>
        <translation>Amplio</translation>
    </message>
    <message>
        <source>Central Color (CC)</source>
        <translation>Color central (CC)</translation>
    </message>
    <message>
        <source>Red</source>
        <translation>Rojo</translation>
    </message>
    <message>
        <source>Green</source>
        <translation>Verde</translation>
    </message>
    <message>
        <source>Blue</source>
        <translation>Azul</translation>
    </message>
    <message>
        <source>Click on the picture to set the Central Color</source>
        <translation>Un clic en la imagen fija el CC</translation>
    </message>
    <message>
        <source>On the fly Color</source>
        <translation>Color bajo el puntero</translation>
    </message>
    <message>
        <source>Color</source>
        <translation>Color</translation>
    </message>
    <message>
        <source>Distance from CC</source>
        <translation>Distancia al CC</translation>
    </message>
    <message>
        <source>Action</source>
        <translation>Acción</translation>
    </message>
    <message>
        <source>Render</source>
        <translation>Aplicar</translation>
    </message>
    <message>
        <source>Filter</source>
        <translation>Filtrar</translation>
    </message>
    <message>
        <source>Reset</source>
        <translation>Restablecer</translation>
    </message>
    <message>
        <source>Save</source>
        <translation>Guardar</translation>
    </message>
    <message>
        <source>Display</source>
        <translation>Mostrar</translation>
    </message>
    <message>
        <source>Mask</source>
        <translation>Máscara</translation>
    </message>
    <message>
        <source>File</source>
        <translation>Archivo</translation>
    </message>
    <message>
        <source>Load File</source>
        <translation>Cargar archivo</translation>
    </message>
    <message>
        <source>Close</source>
        <translation>Cerrar</translation>
    </message>
    <message>
        <source>View</source>
        <translation>Ver</translation>
    </message>
    <message>
        <source>Zoom Window</source>
        <translation>Ventana de zoom</translation>
    </message>
    <message>
        <source>Open log file</source>
        <translation>Abrir el archivo de registro</translation>
    </message>
    <message>
        <source>Check for update...</source>
        <translation>Buscar actualizaciones...</translation>
    </message>
    <message>
        <source>Change Log</source>
        <translation>Registro de cambios</translation>
    </message>
    <message>
        <source>Bug report, Feature request, Known issues</source>
        <translation>Informe de errores, Petición de funciones, Problemas conocidos</translation>
    </message>
    <message>
        <source>About...</source>
        <translation>Acerca de...</translation>
    </message>
    <message>
        <source>Step 1 : Load your picture</source>
        <translation>Paso 1: cargue su imagen</translation>
    </message>
    <message>
        <source>Step 2 : Set the Central Color</source>
        <translation>Paso 2: fije el color central</translation>
    </message>
    <message>
        <source>Step 3 : Adjust thresholds to select to proper neighbourhood</source>
        <translation>Paso 3: ajuste los umbrales para seleccionar la vecindad adecuada</translation>
    </message>
    <message>
        <source>Step 4 : Save your work</source>
        <translation>Paso 4: guarde su trabajo</translation>
    </message>
    <message>
        <source>Unable to load file</source>
        <translation>No se puede cargar el archivo</translation>
    </message>
    <message>
        <source>Picture file</source>
        <translation>Archivo de imagen</translation>
    </message>
    <message>
        <source>Choose a picture to load</source>
        <translation>Elegir una imagen para cargar</translation>
    </message>
    <message>
        <source>A picture only, without an action</source>
        <translation>Solo una imagen, sin acción</translation>
    </message>
    <message>
        <source>Palette picture</source>
        <translation>Imagen de paleta</translation>
    </message>
    <message>
        <source>Colour dropper picture</source>
        <translation>Imagen de cuentagotas</translation>
    </message>
    <message>
        <source>Red threshold</source>
        <translation>Umbral del rojo</translation>
    </message>
    <message>
        <source>Green threshold</source>
        <translation>Umbral del verde</translation>
    </message>
    <message>
        <source>Blue threshold</source>
        <translation>Umbral del azul</translation>
    </message>
    <message>
        <source>How far the red of a pixel may lie from the red of the Central Color for the pixel to keep its colour, 0 to 255</source>
        <translation>Cuánto puede alejarse el rojo de un píxel del rojo del color central para que el píxel conserve su color, de 0 a 255</translation>
    </message>
    <message>
        <source>How far the green of a pixel may lie from the green of the Central Color for the pixel to keep its colour, 0 to 255</source>
        <translation>Cuánto puede alejarse el verde de un píxel del verde del color central para que el píxel conserve su color, de 0 a 255</translation>
    </message>
    <message>
        <source>How far the blue of a pixel may lie from the blue of the Central Color for the pixel to keep its colour, 0 to 255</source>
        <translation>Cuánto puede alejarse el azul de un píxel del azul del color central para que el píxel conserve su color, de 0 a 255</translation>
    </message>
    <message>
        <source>Sets the three thresholds to 15</source>
        <translation>Pone los tres umbrales en 15</translation>
    </message>
    <message>
        <source>Sets the three thresholds to 30</source>
        <translation>Pone los tres umbrales en 30</translation>
    </message>
    <message>
        <source>Sets the three thresholds to 50</source>
        <translation>Pone los tres umbrales en 50</translation>
    </message>
    <message>
        <source>Central Color red</source>
        <translation>Rojo del color central</translation>
    </message>
    <message>
        <source>Central Color green</source>
        <translation>Verde del color central</translation>
    </message>
    <message>
        <source>Central Color blue</source>
        <translation>Azul del color central</translation>
    </message>
    <message>
        <source>The colour to keep; set it by picking a point of a picture view</source>
        <translation>El color que se conserva; se fija eligiendo un punto de una vista de la imagen</translation>
    </message>
    <message>
        <source>On the fly Color red</source>
        <translation>Rojo del color bajo el puntero</translation>
    </message>
    <message>
        <source>On the fly Color green</source>
        <translation>Verde del color bajo el puntero</translation>
    </message>
    <message>
        <source>On the fly Color blue</source>
        <translation>Azul del color bajo el puntero</translation>
    </message>
    <message>
        <source>The colour of the picture under the pointer or the keyboard cursor</source>
        <translation>El color de la imagen bajo el puntero o el cursor del teclado</translation>
    </message>
    <message>
        <source>Applies the Central Color and the thresholds</source>
        <translation>Aplica el color central y los umbrales</translation>
    </message>
    <message>
        <source>Removes specks and holes from the selection</source>
        <translation>Quita las motas y los huecos de la selección</translation>
    </message>
    <message>
        <source>Sets the three thresholds to 255</source>
        <translation>Pone los tres umbrales en 255</translation>
    </message>
    <message>
        <source>Saves the result as a JPEG file</source>
        <translation>Guarda el resultado como archivo JPEG</translation>
    </message>
    <message>
        <source>Render progress</source>
        <translation>Progreso de la aplicación</translation>
    </message>
    <message>
        <source>Show the picture</source>
        <translation>Mostrar la imagen</translation>
    </message>
    <message>
        <source>Show the mask</source>
        <translation>Mostrar la máscara</translation>
    </message>
    <message>
        <source>The result view shows the picture</source>
        <translation>La vista del resultado muestra la imagen</translation>
    </message>
    <message>
        <source>The result view shows the selection mask</source>
        <translation>La vista del resultado muestra la máscara de selección</translation>
    </message>
    <message>
        <source>Result</source>
        <translation>Resultado</translation>
    </message>
    <message>
        <source>Original picture</source>
        <translation>Imagen original</translation>
    </message>
    <message>
        <source>Arrow keys move the cursor, Enter picks its colour as the Central Color.</source>
        <translation>Las flechas mueven el cursor; Intro toma su color como color central.</translation>
    </message>
    <message>
        <source>The selection mask: white where the colour is kept.</source>
        <translation>La máscara de selección: blanco donde se conserva el color.</translation>
    </message>
    <message>
        <source>The picture with the colour kept and the rest grey.</source>
        <translation>La imagen con el color conservado y el resto en gris.</translation>
    </message>
    <message>
        <source>The picture as loaded.</source>
        <translation>La imagen tal como se cargó.</translation>
    </message>
    <message>
        <source>Under the cursor, pixel %1, %2: red %3, green %4, blue %5.</source>
        <translation>Bajo el cursor, píxel %1, %2: rojo %3, verde %4, azul %5.</translation>
    </message>
    <message>
        <source>Copy</source>
        <translation>Copiar</translation>
    </message>
    <message>
        <source>Paste</source>
        <translation>Pegar</translation>
    </message>
    <message>
        <source>The clipboard holds no picture.</source>
        <translation>El portapapeles no contiene ninguna imagen.</translation>
    </message>
    <message>
        <source>Unable to write %1</source>
        <translation>No se puede escribir %1</translation>
    </message>
    <message>
        <source>Open Recent</source>
        <translation>Abrir reciente</translation>
    </message>
    <message>
        <source>%1 cannot be found.</source>
        <translation>No se encuentra %1.</translation>
    </message>
    <message>
        <source>%1 already exists.<byte value="xd"/>
Do you want to replace it ?</source>
        <translation>%1 ya existe.<byte value="xd"/>
¿Desea reemplazarlo?</translation>
    </message>
    <message>
        <source>Unable to save %1 : %2</source>
        <translation>No se puede guardar %1: %2</translation>
    </message>
    <message>
        <source>A new version of %1 is available. Do you want to download update now ?</source>
        <translation>Hay una nueva versión de %1. ¿Desea descargar la actualización ahora?</translation>
    </message>
    <message>
        <source>%1 is already up to date.</source>
        <translation>%1 ya está actualizado.</translation>
    </message>
    <message>
        <source>Edit</source>
        <translation>Editar</translation>
    </message>
    <message>
        <source>Undo</source>
        <translation>Deshacer</translation>
    </message>
    <message>
        <source>Redo</source>
        <translation>Rehacer</translation>
    </message>
    <message>
        <source>Export options</source>
        <translation>Opciones de exportación</translation>
    </message>
    <message>
        <source>Tintavo recipe</source>
        <translation>Receta de Tintavo</translation>
    </message>
    <message>
        <source>Save Recipe...</source>
        <translation>Guardar receta...</translation>
    </message>
    <message>
        <source>Open Recipe...</source>
        <translation>Abrir receta...</translation>
    </message>
    <message>
        <source>Batch...</source>
        <translation>Lote...</translation>
    </message>
    <message>
        <source>Unable to save the recipe: %1</source>
        <translation>No se puede guardar la receta: %1</translation>
    </message>
    <message>
        <source>Unable to open the recipe: %1</source>
        <translation>No se puede abrir la receta: %1</translation>
    </message>
    <message>
        <source>Reading the camera RAW</source>
        <translation>Leyendo el RAW de la cámara</translation>
    </message>
</context>
<context>
    <name>tintavo::TZoomView</name>
    <message>
        <source>Zoomed result</source>
        <translation>Resultado ampliado</translation>
    </message>
    <message>
        <source>The result at the chosen zoom. Plus and minus zoom in and out, 1 shows it at full size, 0 fits it in the window, Space held shows the picture as loaded.</source>
        <translation>El resultado con el zoom elegido. Más y menos acercan y alejan, 1 lo muestra a tamaño real, 0 lo ajusta a la ventana, Espacio pulsado muestra la imagen tal como se cargó.</translation>
    </message>
    <message>
        <source>Arrow keys move the pointer, Enter picks its colour as the Central Color.</source>
        <translation>Las flechas mueven el puntero; Intro toma su color como color central.</translation>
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
        <translation>Caja RGB</translation>
    </message>
    <message>
        <source>Hue</source>
        <translation>Tono</translation>
    </message>
    <message>
        <source>Perceptual</source>
        <translation>Perceptual</translation>
    </message>
    <message>
        <source>Average</source>
        <translation>Media</translation>
    </message>
    <message>
        <source>Luminance</source>
        <translation>Luminancia</translation>
    </message>
    <message>
        <source>Colour model</source>
        <translation>Modelo de color</translation>
    </message>
    <message>
        <source>Hue tolerance</source>
        <translation>Tolerancia de tono</translation>
    </message>
    <message>
        <source>Chroma floor</source>
        <translation>Croma mínimo</translation>
    </message>
    <message>
        <source>Perceptual radius</source>
        <translation>Radio perceptual</translation>
    </message>
    <message>
        <source>Soft edge</source>
        <translation>Borde suave</translation>
    </message>
    <message>
        <source>Grey</source>
        <translation>Gris</translation>
    </message>
    <message>
        <source>Strength</source>
        <translation>Intensidad</translation>
    </message>
    <message>
        <source>Off</source>
        <translation>Desactivado</translation>
    </message>
    <message>
        <source>Keep</source>
        <translation>Conservar</translation>
    </message>
    <message>
        <source>Clear strokes</source>
        <translation>Borrar trazos</translation>
    </message>
    <message>
        <source>Touch-up brush</source>
        <translation>Pincel de retoque</translation>
    </message>
    <message>
        <source>Brush</source>
        <translation>Pincel</translation>
    </message>
    <message>
        <source>Brush radius</source>
        <translation>Radio del pincel</translation>
    </message>
    <message>
        <source>Brush softness</source>
        <translation>Suavidad del pincel</translation>
    </message>
    <message>
        <source>All</source>
        <translation>Todo</translation>
    </message>
    <message>
        <source>Connected</source>
        <translation>Conectada</translation>
    </message>
    <message>
        <source>Near</source>
        <translation>Cercana</translation>
    </message>
    <message>
        <source>Region</source>
        <translation>Región</translation>
    </message>
    <message>
        <source>Near radius</source>
        <translation>Radio de cercanía</translation>
    </message>
    <message>
        <source>Refine edges</source>
        <translation>Refinar bordes</translation>
    </message>
    <message>
        <source>Result</source>
        <translation>Resultado</translation>
    </message>
    <message>
        <source>Split</source>
        <translation>Dividida</translation>
    </message>
    <message>
        <source>Mask overlay</source>
        <translation>Máscara superpuesta</translation>
    </message>
    <message>
        <source>Compare</source>
        <translation>Comparar</translation>
    </message>
    <message>
        <source>Open a picture to find its subject</source>
        <translation>Abra una imagen para encontrar su sujeto</translation>
    </message>
    <message>
        <source>Subject</source>
        <translation>Sujeto</translation>
    </message>
    <message>
        <source>Subject (finding...)</source>
        <translation>Sujeto (buscando...)</translation>
    </message>
</context>
</TS>
