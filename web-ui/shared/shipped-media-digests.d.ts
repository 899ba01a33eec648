declare module 'virtual:shipped-media' {
  /** Site path of each shipped model, wasm and worklet file → SHA-256 of its bytes in hex. */
  const digests: Record<string, string>;
  export default digests;
}
