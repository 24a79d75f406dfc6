// The four self-hosted families; their fallback faces and variable classes are in styles/fonts.css.
import "@fontsource/instrument-sans/400.css";
import "@fontsource/goldman/400.css";
import "@fontsource-variable/roboto/wght.css";
import "@fontsource-variable/inter/wght.css";
