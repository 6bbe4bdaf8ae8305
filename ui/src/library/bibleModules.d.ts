// The translation modules made by the build (bibleModules.ts at the interface's root).
declare module "virtual:bible/*" {
  const books: import("./types").BibleBook[];
  export default books;
}
