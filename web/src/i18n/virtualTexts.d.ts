// The build's modules of one language's group of texts (scripts/textPacksPlugin.ts).
declare module 'virtual:texts/*' {
  const texts: Readonly<Record<string, string>>;
  export default texts;
}
