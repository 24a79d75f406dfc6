// Runs synchronously in every page's head, before the body is painted, so a dark page never
// flashes light. It only reads: the profile page writes the choice and re-applies it itself.
// Kept as one plain string because the native side allows it to run by its SHA-256 digest.
export const THEME_SCRIPT =
  '(function(){try{var t=localStorage.getItem("theme")||"system";' +
  "var c=document.documentElement.classList;" +
  'if(t==="dark"){c.add("dark")}else if(t==="light"){c.remove("dark")}' +
  'else if(t==="system"){if(window.matchMedia("(prefers-color-scheme: dark)").matches){c.add("dark")}else{c.remove("dark")}}' +
  "}catch(e){}})();";
