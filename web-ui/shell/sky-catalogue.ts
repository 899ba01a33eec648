// Bright stars (J2000 right ascension in hours, declination in degrees, visual magnitude,
// spectral class) with the lines of their constellations, plus a few nebulae and galaxies.
// Decorative: positions are rounded.

export interface CatalogueStar {
  name: string;
  ra: number;
  dec: number;
  mag: number;
  spectral: 'O' | 'B' | 'A' | 'F' | 'G' | 'K' | 'M';
}

type Row = [string, number, number, number, CatalogueStar['spectral']];

const ROWS: Row[] = [
  // Orion
  ['Betelgeuse', 5.919, 7.41, 0.5, 'M'], ['Rigel', 5.242, -8.2, 0.13, 'B'], ['Bellatrix', 5.419, 6.35, 1.64, 'B'], ['Mintaka', 5.533, -0.3, 2.23, 'O'],
  ['Alnilam', 5.604, -1.2, 1.69, 'B'], ['Alnitak', 5.679, -1.94, 1.77, 'O'], ['Saiph', 5.796, -9.67, 2.09, 'B'], ['Meissa', 5.585, 9.93, 3.39, 'O'],
  // Ursa Major
  ['Dubhe', 11.062, 61.75, 1.79, 'K'], ['Merak', 11.031, 56.38, 2.37, 'A'], ['Phecda', 11.897, 53.69, 2.44, 'A'], ['Megrez', 12.257, 57.03, 3.31, 'A'],
  ['Alioth', 12.9, 55.96, 1.77, 'A'], ['Mizar', 13.399, 54.93, 2.23, 'A'], ['Alkaid', 13.792, 49.31, 1.86, 'B'],
  // Cassiopeia
  ['Caph', 0.153, 59.15, 2.28, 'F'], ['Schedar', 0.675, 56.54, 2.24, 'K'], ['Navi', 0.945, 60.72, 2.47, 'B'], ['Ruchbah', 1.43, 60.24, 2.68, 'A'], ['Segin', 1.907, 63.67, 3.37, 'B'],
  // Cygnus
  ['Deneb', 20.69, 45.28, 1.25, 'A'], ['Sadr', 20.37, 40.26, 2.23, 'F'], ['Aljanah', 20.77, 33.97, 2.48, 'K'], ['Fawaris', 19.75, 45.13, 2.87, 'B'], ['Albireo', 19.512, 27.96, 3.05, 'K'],
  // Lyra
  ['Vega', 18.616, 38.78, 0.03, 'A'], ['Sheliak', 18.835, 33.36, 3.52, 'B'], ['Sulafat', 18.982, 32.69, 3.25, 'B'],
  // Aquila
  ['Altair', 19.846, 8.87, 0.77, 'A'], ['Tarazed', 19.771, 10.61, 2.72, 'K'], ['Alshain', 19.922, 6.41, 3.71, 'G'],
  // Scorpius
  ['Antares', 16.49, -26.43, 1.06, 'M'], ['Shaula', 17.56, -37.1, 1.62, 'B'], ['Sargas', 17.622, -43.0, 1.86, 'F'], ['Dschubba', 16.006, -22.62, 2.29, 'B'],
  ['Acrab', 16.091, -19.81, 2.56, 'B'], ['Paikauhale', 16.598, -28.22, 2.82, 'B'], ['Larawag', 16.836, -34.29, 2.29, 'K'],
  // Leo
  ['Regulus', 10.139, 11.97, 1.35, 'B'], ['Denebola', 11.818, 14.57, 2.14, 'A'], ['Algieba', 10.333, 19.84, 2.01, 'K'], ['Zosma', 11.235, 20.52, 2.56, 'A'],
  ['Chertan', 11.237, 15.43, 3.33, 'A'], ['Eta Leonis', 10.122, 16.76, 3.48, 'A'],
  // Crux
  ['Acrux', 12.443, -63.1, 0.76, 'B'], ['Mimosa', 12.795, -59.69, 1.25, 'B'], ['Gacrux', 12.519, -57.11, 1.59, 'M'], ['Imai', 12.252, -58.75, 2.79, 'B'],
  // Gemini
  ['Pollux', 7.755, 28.03, 1.14, 'K'], ['Castor', 7.577, 31.89, 1.58, 'A'], ['Alhena', 6.629, 16.4, 1.93, 'A'], ['Mebsuta', 6.732, 25.13, 3.06, 'G'], ['Wasat', 7.335, 21.98, 3.53, 'F'],
  // Taurus
  ['Aldebaran', 4.599, 16.51, 0.85, 'K'], ['Elnath', 5.438, 28.61, 1.65, 'B'], ['Alcyone', 3.791, 24.11, 2.87, 'B'], ['Tianguan', 5.627, 21.14, 3.0, 'B'], ['Ain', 4.477, 19.18, 3.53, 'K'],
  // Canis Major
  ['Sirius', 6.752, -16.72, -1.46, 'A'], ['Adhara', 6.977, -28.97, 1.5, 'B'], ['Wezen', 7.14, -26.39, 1.83, 'F'], ['Mirzam', 6.378, -17.96, 1.98, 'B'], ['Aludra', 7.402, -29.3, 2.45, 'B'],
  // Centaurus
  ['Rigil Kentaurus', 14.66, -60.83, -0.27, 'G'], ['Hadar', 14.064, -60.37, 0.61, 'B'], ['Menkent', 14.111, -36.37, 2.06, 'K'],
  // Bootes
  ['Arcturus', 14.261, 19.18, -0.05, 'K'], ['Izar', 14.75, 27.07, 2.37, 'K'], ['Muphrid', 13.911, 18.4, 2.68, 'G'], ['Seginus', 14.535, 38.31, 3.04, 'A'], ['Nekkar', 15.032, 40.39, 3.49, 'G'],
  // Virgo
  ['Spica', 13.42, -11.16, 0.97, 'B'], ['Porrima', 12.694, -1.45, 2.74, 'F'], ['Vindemiatrix', 13.036, 10.96, 2.85, 'G'], ['Zavijava', 11.845, 1.76, 3.61, 'F'],
  // Auriga
  ['Capella', 5.278, 46.0, 0.08, 'G'], ['Menkalinan', 5.992, 44.95, 1.9, 'A'], ['Mahasim', 5.995, 37.21, 2.62, 'A'], ['Hassaleh', 4.95, 33.17, 2.69, 'K'],
  // Perseus
  ['Mirfak', 3.405, 49.86, 1.79, 'F'], ['Algol', 3.136, 40.96, 2.12, 'B'], ['Menkib', 3.983, 35.79, 2.85, 'O'],
  // Pegasus and Andromeda
  ['Markab', 23.079, 15.21, 2.49, 'A'], ['Scheat', 23.063, 28.08, 2.42, 'M'], ['Algenib', 0.221, 15.18, 2.83, 'B'], ['Alpheratz', 0.14, 29.09, 2.06, 'B'],
  ['Mirach', 1.162, 35.62, 2.07, 'M'], ['Almach', 2.065, 42.33, 2.1, 'K'],
  // Without lines here
  ['Canopus', 6.399, -52.7, -0.74, 'F'], ['Achernar', 1.629, -57.24, 0.46, 'B'], ['Procyon', 7.655, 5.22, 0.34, 'F'], ['Fomalhaut', 22.961, -29.62, 1.16, 'A'],
  ['Polaris', 2.53, 89.26, 1.98, 'F'], ['Alphard', 9.46, -8.66, 1.98, 'K'], ['Hamal', 2.12, 23.46, 2.0, 'K'], ['Rasalhague', 17.582, 12.56, 2.07, 'A'],
];

export const STARS: readonly CatalogueStar[] = ROWS.map(([name, ra, dec, mag, spectral]) => ({ name, ra, dec, mag, spectral }));

const LINES: Array<[string, string]> = [
  ['Betelgeuse', 'Alnitak'], ['Bellatrix', 'Mintaka'], ['Mintaka', 'Alnilam'], ['Alnilam', 'Alnitak'], ['Alnitak', 'Saiph'], ['Mintaka', 'Rigel'],
  ['Betelgeuse', 'Meissa'], ['Bellatrix', 'Meissa'], ['Betelgeuse', 'Bellatrix'],
  ['Dubhe', 'Merak'], ['Merak', 'Phecda'], ['Phecda', 'Megrez'], ['Megrez', 'Dubhe'], ['Megrez', 'Alioth'], ['Alioth', 'Mizar'], ['Mizar', 'Alkaid'],
  ['Caph', 'Schedar'], ['Schedar', 'Navi'], ['Navi', 'Ruchbah'], ['Ruchbah', 'Segin'],
  ['Deneb', 'Sadr'], ['Sadr', 'Albireo'], ['Sadr', 'Aljanah'], ['Sadr', 'Fawaris'],
  ['Vega', 'Sheliak'], ['Sheliak', 'Sulafat'], ['Sulafat', 'Vega'],
  ['Tarazed', 'Altair'], ['Altair', 'Alshain'],
  ['Acrab', 'Dschubba'], ['Dschubba', 'Antares'], ['Antares', 'Paikauhale'], ['Paikauhale', 'Larawag'], ['Larawag', 'Sargas'], ['Sargas', 'Shaula'],
  ['Regulus', 'Eta Leonis'], ['Eta Leonis', 'Algieba'], ['Algieba', 'Zosma'], ['Zosma', 'Denebola'], ['Denebola', 'Chertan'], ['Chertan', 'Regulus'], ['Zosma', 'Chertan'],
  ['Acrux', 'Gacrux'], ['Mimosa', 'Imai'],
  ['Castor', 'Pollux'], ['Castor', 'Mebsuta'], ['Pollux', 'Wasat'], ['Wasat', 'Alhena'],
  ['Aldebaran', 'Ain'], ['Ain', 'Elnath'], ['Aldebaran', 'Tianguan'], ['Aldebaran', 'Alcyone'],
  ['Mirzam', 'Sirius'], ['Sirius', 'Wezen'], ['Wezen', 'Adhara'], ['Wezen', 'Aludra'],
  ['Rigil Kentaurus', 'Hadar'], ['Hadar', 'Menkent'],
  ['Arcturus', 'Muphrid'], ['Arcturus', 'Izar'], ['Izar', 'Nekkar'], ['Nekkar', 'Seginus'], ['Seginus', 'Arcturus'],
  ['Spica', 'Porrima'], ['Porrima', 'Zavijava'], ['Porrima', 'Vindemiatrix'],
  ['Capella', 'Menkalinan'], ['Menkalinan', 'Mahasim'], ['Mahasim', 'Hassaleh'], ['Hassaleh', 'Capella'],
  ['Mirfak', 'Algol'], ['Mirfak', 'Menkib'],
  ['Markab', 'Scheat'], ['Scheat', 'Alpheratz'], ['Alpheratz', 'Algenib'], ['Algenib', 'Markab'], ['Alpheratz', 'Mirach'], ['Mirach', 'Almach'],
];

/** Index pairs into STARS. */
export const CONSTELLATION_LINES: ReadonlyArray<readonly [number, number]> = LINES.map(([a, b]) => {
  const from = STARS.findIndex((s) => s.name === a);
  const to = STARS.findIndex((s) => s.name === b);
  if (from < 0 || to < 0) throw new Error(`Unknown star in line ${a}–${b}`);
  return [from, to] as const;
});

export interface DeepSkyObject {
  name: string;
  ra: number;
  dec: number;
  /** Angular size in radians. */
  size: number;
  colour: [number, number, number];
  kind: 'nebula' | 'spiral' | 'elliptical';
  tilt: number;
}

export const DEEP_SKY: readonly DeepSkyObject[] = [
  { name: 'Orion Nebula', ra: 5.588, dec: -5.39, size: 0.06, colour: [236, 72, 153], kind: 'nebula', tilt: 0.4 },
  { name: 'Lagoon Nebula', ra: 18.06, dec: -24.38, size: 0.05, colour: [244, 114, 182], kind: 'nebula', tilt: 1.1 },
  { name: 'Carina Nebula', ra: 10.75, dec: -59.87, size: 0.08, colour: [251, 146, 60], kind: 'nebula', tilt: 2.0 },
  { name: 'Eagle Nebula', ra: 18.31, dec: -13.78, size: 0.04, colour: [96, 165, 250], kind: 'nebula', tilt: 0.2 },
  { name: 'North America Nebula', ra: 20.98, dec: 44.33, size: 0.07, colour: [248, 113, 113], kind: 'nebula', tilt: 0.8 },
  { name: 'Rosette Nebula', ra: 6.55, dec: 4.95, size: 0.05, colour: [239, 68, 68], kind: 'nebula', tilt: 1.6 },
  { name: 'Crab Nebula', ra: 5.575, dec: 22.01, size: 0.025, colour: [167, 139, 250], kind: 'nebula', tilt: 0.5 },
  { name: 'Helix Nebula', ra: 22.49, dec: -20.84, size: 0.035, colour: [45, 212, 191], kind: 'nebula', tilt: 2.6 },
  { name: 'Trifid Nebula', ra: 18.04, dec: -23.03, size: 0.03, colour: [129, 140, 248], kind: 'nebula', tilt: 1.3 },
  { name: 'Tarantula Nebula', ra: 5.64, dec: -69.1, size: 0.05, colour: [232, 121, 249], kind: 'nebula', tilt: 0.9 },
  { name: 'Andromeda Galaxy', ra: 0.712, dec: 41.27, size: 0.09, colour: [253, 230, 138], kind: 'spiral', tilt: 0.6 },
  { name: 'Triangulum Galaxy', ra: 1.564, dec: 30.66, size: 0.04, colour: [191, 219, 254], kind: 'spiral', tilt: 1.0 },
  { name: 'Whirlpool Galaxy', ra: 13.497, dec: 47.2, size: 0.03, colour: [224, 231, 255], kind: 'spiral', tilt: 0.0 },
  { name: 'Pinwheel Galaxy', ra: 14.053, dec: 54.35, size: 0.035, colour: [199, 210, 254], kind: 'spiral', tilt: 0.3 },
  { name: "Bode's Galaxy", ra: 9.926, dec: 69.07, size: 0.035, colour: [254, 243, 199], kind: 'spiral', tilt: 2.3 },
  { name: 'Sombrero Galaxy', ra: 12.666, dec: -11.62, size: 0.03, colour: [254, 240, 138], kind: 'spiral', tilt: 1.5 },
  { name: 'Sculptor Galaxy', ra: 0.793, dec: -25.29, size: 0.04, colour: [226, 232, 240], kind: 'spiral', tilt: 2.8 },
  { name: 'Southern Pinwheel', ra: 13.617, dec: -29.87, size: 0.03, colour: [219, 234, 254], kind: 'spiral', tilt: 0.7 },
  { name: 'Sunflower Galaxy', ra: 13.264, dec: 42.03, size: 0.03, colour: [254, 249, 195], kind: 'spiral', tilt: 1.9 },
  { name: 'Centaurus A', ra: 13.424, dec: -43.02, size: 0.035, colour: [254, 215, 170], kind: 'elliptical', tilt: 0.4 },
  { name: 'Messier 87', ra: 12.514, dec: 12.39, size: 0.025, colour: [253, 224, 171], kind: 'elliptical', tilt: 0.0 },
  { name: 'Messier 49', ra: 12.497, dec: 8.0, size: 0.022, colour: [254, 235, 200], kind: 'elliptical', tilt: 1.2 },
];
