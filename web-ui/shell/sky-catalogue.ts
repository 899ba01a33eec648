// The brighter named stars of the best-known constellations (J2000 right ascension in hours,
// declination in degrees, visual magnitude, spectral class), plus a few nebulae and galaxies.
// A star may list the stars it is joined to in its constellation's stick figure. Decorative:
// positions are rounded and variable stars carry a typical magnitude.

export type SpectralClass = 'O' | 'B' | 'A' | 'F' | 'G' | 'K' | 'M';

export interface CatalogueStar {
  name: string;
  constellation: string;
  ra: number;
  dec: number;
  mag: number;
  spectral: SpectralClass;
  /** Names of the stars this one is joined to; empty for most. */
  connections: readonly string[];
}

type Row = [name: string, ra: number, dec: number, mag: number, spectral: SpectralClass, connections?: string[]];

interface Constellation {
  name: string;
  stars: Row[];
}

const CONSTELLATIONS: Constellation[] = [
  {
    name: 'Andromeda',
    stars: [
      ['Alpheratz', 0.14, 29.09, 2.06, 'B', ['Delta And', 'Pi And']],
      ['Mirach', 1.162, 35.62, 2.07, 'M', ['Delta And', 'Almach', 'Mu And']],
      ['Almach', 2.065, 42.33, 2.1, 'K'],
      ['Delta And', 0.655, 30.86, 3.27, 'K'],
      ['51 And', 1.633, 48.63, 3.57, 'K'],
      ['Mu And', 0.946, 38.5, 3.87, 'A'],
      ['Pi And', 0.615, 33.72, 4.36, 'B'],
    ],
  },
  {
    name: 'Aquarius',
    stars: [
      ['Sadalsuud', 21.526, -5.57, 2.9, 'G', ['Albali', 'Sadalmelik', 'Iota Aqr']],
      ['Sadalmelik', 22.096, -0.32, 2.95, 'G'],
      ['Skat', 22.911, -15.82, 3.27, 'A'],
      ['Lambda Aqr', 22.877, -7.58, 3.74, 'M', ['Theta Aqr', 'Phi Aqr', 'Tau Aqr']],
      ['Albali', 20.795, -9.5, 3.77, 'A'],
      ['Tau Aqr', 22.826, -13.59, 4.01, 'M'],
      ['Theta Aqr', 22.281, -7.78, 4.16, 'G'],
      ['Phi Aqr', 23.238, -6.05, 4.22, 'M'],
      ['Iota Aqr', 22.107, -13.87, 4.27, 'B'],
    ],
  },
  {
    name: 'Aquila',
    stars: [
      ['Altair', 19.846, 8.87, 0.77, 'A', ['Tarazed', 'Alshain', 'Delta Aql']],
      ['Tarazed', 19.771, 10.61, 2.72, 'K'],
      ['Okab', 19.09, 13.86, 2.99, 'A'],
      ['Theta Aql', 20.189, -0.82, 3.26, 'B'],
      ['Delta Aql', 19.425, 3.11, 3.36, 'F'],
      ['Lambda Aql', 19.104, -4.88, 3.43, 'B'],
      ['Alshain', 19.922, 6.41, 3.71, 'G'],
    ],
  },
  {
    name: 'Aries',
    stars: [
      ['Hamal', 2.12, 23.46, 2, 'K', ['Bharani', 'Sheratan']],
      ['Sheratan', 1.911, 20.81, 2.64, 'A'],
      ['Bharani', 2.833, 27.26, 3.61, 'B'],
    ],
  },
  {
    name: 'Auriga',
    stars: [
      ['Capella', 5.278, 46, 0.08, 'G', ['Menkalinan', 'Hassaleh', 'Almaaz', 'Haedus']],
      ['Menkalinan', 5.992, 44.95, 1.9, 'A'],
      ['Mahasim', 5.995, 37.21, 2.62, 'A'],
      ['Hassaleh', 4.95, 33.17, 2.69, 'K'],
      ['Almaaz', 5.033, 43.82, 2.99, 'F'],
      ['Haedus', 5.109, 41.23, 3.17, 'B'],
    ],
  },
  {
    name: 'Bootes',
    stars: [
      ['Arcturus', 14.261, 19.18, -0.05, 'K', ['Izar', 'Rho Boo', 'Muphrid', 'Zeta Boo']],
      ['Izar', 14.75, 27.07, 2.37, 'K'],
      ['Muphrid', 13.911, 18.4, 2.68, 'G'],
      ['Seginus', 14.535, 38.31, 3.04, 'A'],
      ['Delta Boo', 15.258, 33.31, 3.47, 'G'],
      ['Nekkar', 15.032, 40.39, 3.49, 'G'],
      ['Rho Boo', 14.531, 30.37, 3.57, 'K'],
      ['Zeta Boo', 14.686, 13.73, 3.78, 'A'],
    ],
  },
  {
    name: 'Cancer',
    stars: [
      ['Tarf', 8.275, 9.19, 3.52, 'K'],
      ['Asellus Australis', 8.745, 18.15, 3.94, 'K', ['Tarf', 'Asellus Borealis', 'Acubens']],
      ['Acubens', 8.975, 11.86, 4.25, 'A'],
      ['Asellus Borealis', 8.722, 21.47, 4.66, 'A'],
    ],
  },
  {
    name: 'Canis Major',
    stars: [
      ['Sirius', 6.752, -16.72, -1.46, 'A', ['Mirzam', 'Iota CMa', 'Omicron1 CMa']],
      ['Adhara', 6.977, -28.97, 1.5, 'B'],
      ['Wezen', 7.14, -26.39, 1.83, 'F', ['Omicron2 CMa', 'Aludra', 'Sigma CMa']],
      ['Mirzam', 6.378, -17.96, 1.98, 'B'],
      ['Aludra', 7.402, -29.3, 2.45, 'B'],
      ['Furud', 6.338, -30.06, 3.02, 'B'],
      ['Omicron2 CMa', 7.05, -23.83, 3.02, 'B'],
      ['Sigma CMa', 7.028, -27.93, 3.47, 'M'],
      ['Omicron1 CMa', 6.902, -24.18, 3.87, 'K'],
      ['Iota CMa', 6.936, -17.05, 4.37, 'B'],
    ],
  },
  {
    name: 'Canis Minor',
    stars: [
      ['Procyon', 7.655, 5.22, 0.34, 'F', ['Gomeisa']],
      ['Gomeisa', 7.453, 8.29, 2.9, 'B'],
    ],
  },
  {
    name: 'Capricornus',
    stars: [
      ['Deneb Algedi', 21.784, -16.13, 2.87, 'A', ['Zeta Cap', 'Nashira']],
      ['Dabih', 20.35, -14.78, 3.05, 'K', ['Algedi', 'Psi Cap', 'Theta Cap']],
      ['Algedi', 20.3, -12.54, 3.57, 'G'],
      ['Nashira', 21.668, -16.66, 3.69, 'A'],
      ['Zeta Cap', 21.444, -22.41, 3.74, 'G'],
      ['Theta Cap', 21.099, -17.23, 4.07, 'A'],
      ['Psi Cap', 20.768, -25.27, 4.14, 'F'],
    ],
  },
  {
    name: 'Carina',
    stars: [
      ['Canopus', 6.399, -52.7, -0.74, 'F'],
      ['Miaplacidus', 9.22, -69.72, 1.67, 'A', ['Omega Car', 'Upsilon Car']],
      ['Avior', 8.375, -59.51, 1.86, 'K'],
      ['Aspidiske', 9.285, -59.28, 2.21, 'A', ['a Car', 'q Car', 'Upsilon Car']],
      ['Theta Car', 10.716, -64.39, 2.76, 'B'],
      ['Upsilon Car', 9.785, -65.07, 2.92, 'A'],
      ['p Car', 10.533, -61.69, 3.3, 'B'],
      ['Omega Car', 10.229, -70.04, 3.32, 'B'],
      ['q Car', 10.284, -61.33, 3.39, 'K'],
      ['a Car', 9.184, -58.97, 3.44, 'B'],
      ['Chi Car', 7.946, -52.98, 3.47, 'B', ['Canopus', 'Avior']],
    ],
  },
  {
    name: 'Cassiopeia',
    stars: [
      ['Schedar', 0.675, 56.54, 2.24, 'K', ['Caph', 'Navi', 'Zeta Cas']],
      ['Caph', 0.153, 59.15, 2.28, 'F'],
      ['Navi', 0.945, 60.72, 2.47, 'B'],
      ['Ruchbah', 1.43, 60.24, 2.68, 'A', ['Navi', 'Segin']],
      ['Segin', 1.907, 63.67, 3.37, 'B'],
      ['Achird', 0.818, 57.82, 3.44, 'G'],
      ['Zeta Cas', 0.617, 53.9, 3.66, 'B'],
    ],
  },
  {
    name: 'Centaurus',
    stars: [
      ['Rigil Kentaurus', 14.66, -60.83, -0.27, 'G'],
      ['Hadar', 14.064, -60.37, 0.61, 'B', ['Rigil Kentaurus', 'Epsilon Cen']],
      ['Menkent', 14.111, -36.37, 2.06, 'K'],
      ['Muhlifain', 12.692, -48.96, 2.17, 'A'],
      ['Epsilon Cen', 13.665, -53.47, 2.3, 'B'],
      ['Eta Cen', 14.592, -42.16, 2.35, 'B'],
      ['Delta Cen', 12.14, -50.72, 2.52, 'B'],
      ['Zeta Cen', 13.926, -47.29, 2.55, 'B', ['Epsilon Cen', 'Mu Cen', 'Phi Cen']],
      ['Iota Cen', 13.343, -36.71, 2.75, 'A'],
      ['Mu Cen', 13.827, -42.47, 3.04, 'B'],
      ['Kappa Cen', 14.986, -42.1, 3.13, 'B'],
      ['Lambda Cen', 11.596, -63.02, 3.13, 'B'],
      ['Nu Cen', 13.825, -41.69, 3.41, 'B', ['Mu Cen', 'Iota Cen', 'Menkent']],
      ['Phi Cen', 13.971, -42.1, 3.83, 'B'],
    ],
  },
  {
    name: 'Cepheus',
    stars: [
      ['Alderamin', 21.31, 62.59, 2.45, 'A', ['Alfirk', 'Mu Cep', 'Eta Cep']],
      ['Errai', 23.656, 77.63, 3.21, 'K'],
      ['Alfirk', 21.478, 70.56, 3.23, 'B'],
      ['Zeta Cep', 22.181, 58.2, 3.39, 'K', ['Iota Cep', 'Mu Cep', 'Delta Cep', 'Epsilon Cep']],
      ['Eta Cep', 20.755, 61.84, 3.41, 'K'],
      ['Iota Cep', 22.828, 66.2, 3.52, 'K'],
      ['Delta Cep', 22.486, 58.42, 4.07, 'F'],
      ['Mu Cep', 21.725, 58.78, 4.08, 'M'],
      ['Epsilon Cep', 22.25, 57.04, 4.19, 'F'],
    ],
  },
  {
    name: 'Cetus',
    stars: [
      ['Diphda', 0.726, -17.99, 2.04, 'K', ['Tau Cet', 'Iota Cet']],
      ['Menkar', 3.038, 4.09, 2.54, 'M'],
      ['Mira', 2.322, -2.98, 3.04, 'M'],
      ['Eta Cet', 1.143, -10.18, 3.45, 'K'],
      ['Kaffaljidhma', 2.722, 3.24, 3.47, 'A', ['Xi2 Cet', 'Menkar', 'Delta Cet']],
      ['Tau Cet', 1.734, -15.94, 3.5, 'G'],
      ['Iota Cet', 0.324, -8.82, 3.56, 'K'],
      ['Theta Cet', 1.4, -8.18, 3.6, 'K'],
      ['Baten Kaitos', 1.858, -10.34, 3.73, 'K', ['Mira', 'Tau Cet', 'Theta Cet']],
      ['Delta Cet', 2.658, 0.33, 4.07, 'B'],
      ['Xi2 Cet', 2.469, 8.46, 4.28, 'B'],
    ],
  },
  {
    name: 'Corona Borealis',
    stars: [
      ['Alphecca', 15.578, 26.71, 2.23, 'A', ['Nusakan', 'Gamma CrB']],
      ['Nusakan', 15.464, 29.11, 3.66, 'F'],
      ['Gamma CrB', 15.713, 26.3, 3.84, 'A'],
    ],
  },
  {
    name: 'Corvus',
    stars: [
      ['Gienah', 12.263, -17.54, 2.59, 'B', ['Algorab', 'Minkar']],
      ['Kraz', 12.573, -23.4, 2.65, 'G'],
      ['Algorab', 12.498, -16.52, 2.95, 'A'],
      ['Minkar', 12.169, -22.62, 3.02, 'K'],
    ],
  },
  {
    name: 'Crux',
    stars: [
      ['Acrux', 12.443, -63.1, 0.76, 'B', ['Gacrux']],
      ['Mimosa', 12.795, -59.69, 1.25, 'B', ['Imai']],
      ['Gacrux', 12.519, -57.11, 1.59, 'M'],
      ['Imai', 12.252, -58.75, 2.79, 'B'],
      ['Ginan', 12.356, -60.4, 3.59, 'K'],
    ],
  },
  {
    name: 'Cygnus',
    stars: [
      ['Deneb', 20.69, 45.28, 1.25, 'A'],
      ['Sadr', 20.37, 40.26, 2.23, 'F', ['Deneb', 'Eta Cyg', 'Fawaris']],
      ['Aljanah', 20.77, 33.97, 2.48, 'K', ['Sadr', 'Zeta Cyg', 'Tau Cyg']],
      ['Fawaris', 19.75, 45.13, 2.87, 'B'],
      ['Albireo', 19.512, 27.96, 3.05, 'K'],
      ['Zeta Cyg', 21.216, 30.23, 3.21, 'G'],
      ['Xi Cyg', 21.082, 43.93, 3.72, 'K'],
      ['Tau Cyg', 21.248, 38.05, 3.72, 'F'],
      ['Eta Cyg', 19.938, 35.08, 3.89, 'K', ['Albireo']],
      ['Nu Cyg', 20.953, 41.17, 3.94, 'A'],
    ],
  },
  {
    name: 'Delphinus',
    stars: [
      ['Rotanev', 20.626, 14.6, 3.63, 'F', ['Aldulfin', 'Sualocin', 'Delta Del']],
      ['Sualocin', 20.661, 15.91, 3.77, 'B'],
      ['Aldulfin', 20.554, 11.3, 4.03, 'B'],
      ['Delta Del', 20.724, 15.07, 4.43, 'A'],
    ],
  },
  {
    name: 'Draco',
    stars: [
      ['Eltanin', 17.943, 51.49, 2.24, 'K'],
      ['Aldibain', 16.4, 61.51, 2.73, 'G'],
      ['Rastaban', 17.507, 52.3, 2.79, 'G', ['Eltanin', 'Kuma']],
      ['Altais', 19.209, 67.66, 3.07, 'G'],
      ['Aldhibah', 17.146, 65.71, 3.17, 'B', ['Chi Dra', 'Aldibain']],
      ['Edasich', 15.415, 58.97, 3.29, 'K'],
      ['Chi Dra', 18.351, 72.73, 3.55, 'F'],
      ['Grumium', 17.892, 56.87, 3.75, 'K', ['Kuma', 'Eltanin', 'Altais']],
      ['Kuma', 17.537, 55.18, 4.88, 'A'],
    ],
  },
  {
    name: 'Eridanus',
    stars: [
      ['Achernar', 1.629, -57.24, 0.46, 'B'],
      ['Cursa', 5.131, -5.09, 2.79, 'A'],
      ['Acamar', 2.971, -40.3, 2.88, 'A'],
      ['Zaurak', 3.967, -13.51, 2.95, 'M'],
      ['Rana', 3.721, -9.76, 3.54, 'K', ['Zaurak', 'Ran']],
      ['Phi Eri', 2.275, -51.51, 3.56, 'B'],
      ['Tau4 Eri', 3.325, -21.76, 3.69, 'M'],
      ['Chi Eri', 1.933, -51.61, 3.7, 'G', ['Phi Eri', 'Achernar']],
      ['Ran', 3.549, -9.46, 3.73, 'K'],
      ['Upsilon2 Eri', 4.593, -30.56, 3.82, 'K', ['Tau4 Eri', 'Acamar']],
      ['Nu Eri', 4.605, -3.35, 3.93, 'B'],
      ['Beid', 4.198, -6.84, 4.04, 'F', ['Nu Eri', 'Zaurak', 'Keid']],
      ['Keid', 4.255, -7.65, 4.43, 'K'],
    ],
  },
  {
    name: 'Gemini',
    stars: [
      ['Pollux', 7.755, 28.03, 1.14, 'K', ['Upsilon Gem', 'Kappa Gem']],
      ['Castor', 7.577, 31.89, 1.58, 'A'],
      ['Alhena', 6.629, 16.4, 1.93, 'A'],
      ['Tejat', 6.383, 22.51, 2.88, 'M'],
      ['Mebsuta', 6.732, 25.13, 2.98, 'G'],
      ['Propus', 6.248, 22.51, 3.28, 'M'],
      ['Alzirr', 6.755, 12.9, 3.35, 'F'],
      ['Wasat', 7.335, 21.98, 3.53, 'F', ['Upsilon Gem', 'Mekbuda', 'Lambda Gem']],
      ['Kappa Gem', 7.741, 24.4, 3.57, 'G'],
      ['Lambda Gem', 7.301, 16.54, 3.58, 'A'],
      ['Theta Gem', 6.88, 33.96, 3.6, 'A'],
      ['Iota Gem', 7.429, 27.8, 3.79, 'K'],
      ['Mekbuda', 7.068, 20.57, 3.79, 'G'],
      ['Upsilon Gem', 7.598, 26.9, 4.06, 'M'],
      ['Tau Gem', 7.186, 30.25, 4.41, 'K', ['Castor', 'Mebsuta', 'Theta Gem', 'Iota Gem']],
    ],
  },
  {
    name: 'Hercules',
    stars: [
      ['Kornephoros', 16.504, 21.49, 2.77, 'G', ['Zeta Her', 'Gamma Her']],
      ['Zeta Her', 16.688, 31.6, 2.81, 'G'],
      ['Rasalgethi', 17.244, 14.39, 3.08, 'M'],
      ['Sarin', 17.25, 24.84, 3.14, 'A', ['Epsilon Her', 'Rasalgethi', 'Maasym']],
      ['Pi Her', 17.251, 36.81, 3.16, 'K'],
      ['Mu Her', 17.774, 27.72, 3.42, 'G'],
      ['Eta Her', 16.715, 38.92, 3.53, 'G', ['Zeta Her', 'Pi Her', 'Phi Her']],
      ['Gamma Her', 16.365, 19.15, 3.75, 'A'],
      ['Epsilon Her', 17.005, 30.93, 3.92, 'A'],
      ['Phi Her', 16.146, 44.93, 4.23, 'B'],
      ['Maasym', 17.513, 26.11, 4.41, 'K'],
    ],
  },
  {
    name: 'Hydra',
    stars: [
      ['Alphard', 9.46, -8.66, 1.98, 'K', ['Iota Hya', 'Upsilon1 Hya']],
      ['Gamma Hya', 13.315, -23.17, 3, 'G'],
      ['Zeta Hya', 8.923, 5.95, 3.11, 'K'],
      ['Nu Hya', 10.827, -16.19, 3.11, 'K', ['Mu Hya', 'Xi Hya']],
      ['Pi Hya', 14.106, -26.68, 3.25, 'K'],
      ['Ashlesha', 8.78, 6.42, 3.38, 'G', ['Eta Hya', 'Delta Hya', 'Zeta Hya']],
      ['Xi Hya', 11.55, -31.86, 3.54, 'G'],
      ['Lambda Hya', 10.177, -12.35, 3.61, 'K'],
      ['Mu Hya', 10.434, -16.84, 3.81, 'K'],
      ['Iota Hya', 9.664, -1.14, 3.91, 'K'],
      ['Upsilon1 Hya', 9.858, -14.85, 4.12, 'G'],
      ['Delta Hya', 8.628, 5.7, 4.14, 'A'],
      ['Eta Hya', 8.72, 3.4, 4.3, 'B'],
    ],
  },
  {
    name: 'Leo',
    stars: [
      ['Regulus', 10.139, 11.97, 1.35, 'B', ['Eta Leo', 'Chertan', 'Subra', 'Rho Leo']],
      ['Algieba', 10.333, 19.84, 2.01, 'K'],
      ['Denebola', 11.818, 14.57, 2.14, 'A'],
      ['Zosma', 11.235, 20.52, 2.56, 'A', ['Algieba', 'Denebola', 'Chertan']],
      ['Epsilon Leo', 9.764, 23.77, 2.98, 'G'],
      ['Chertan', 11.237, 15.43, 3.33, 'A'],
      ['Adhafera', 10.278, 23.42, 3.44, 'F'],
      ['Eta Leo', 10.122, 16.76, 3.48, 'A'],
      ['Subra', 9.686, 9.89, 3.52, 'A'],
      ['Rho Leo', 10.545, 9.31, 3.85, 'B'],
    ],
  },
  {
    name: 'Lepus',
    stars: [
      ['Arneb', 5.546, -17.82, 2.58, 'F', ['Mu Lep', 'Zeta Lep', 'Delta Lep', 'Nihal']],
      ['Nihal', 5.471, -20.76, 2.84, 'G'],
      ['Epsilon Lep', 5.091, -22.37, 3.19, 'K'],
      ['Mu Lep', 5.216, -16.21, 3.31, 'B'],
      ['Zeta Lep', 5.783, -14.82, 3.55, 'A'],
      ['Gamma Lep', 5.741, -22.45, 3.6, 'F'],
      ['Delta Lep', 5.855, -20.88, 3.81, 'K'],
    ],
  },
  {
    name: 'Libra',
    stars: [
      ['Zubeneschamali', 15.283, -9.38, 2.61, 'B'],
      ['Zubenelgenubi', 14.848, -16.04, 2.75, 'A', ['Brachium', 'Zubeneschamali', 'Zubenelhakrabi']],
      ['Brachium', 15.068, -25.28, 3.29, 'M'],
      ['Upsilon Lib', 15.617, -28.14, 3.58, 'K'],
      ['Zubenelhakrabi', 15.592, -14.79, 3.91, 'K', ['Zubeneschamali', 'Upsilon Lib', 'Theta Lib']],
      ['Theta Lib', 15.898, -16.73, 4.15, 'G'],
    ],
  },
  {
    name: 'Lupus',
    stars: [
      ['Alpha Lup', 14.699, -47.39, 2.3, 'B', ['Beta Lup', 'Zeta Lup']],
      ['Beta Lup', 14.976, -43.13, 2.68, 'B'],
      ['Gamma Lup', 15.586, -41.17, 2.78, 'B', ['Delta Lup', 'Eta Lup', 'Epsilon Lup']],
      ['Delta Lup', 15.356, -40.65, 3.22, 'B'],
      ['Epsilon Lup', 15.378, -44.69, 3.37, 'B'],
      ['Zeta Lup', 15.205, -52.1, 3.41, 'G'],
      ['Eta Lup', 16.002, -38.4, 3.41, 'B'],
    ],
  },
  {
    name: 'Lyra',
    stars: [
      ['Vega', 18.616, 38.78, 0.03, 'A'],
      ['Sulafat', 18.982, 32.69, 3.25, 'B', ['Sheliak', 'Delta2 Lyr']],
      ['Sheliak', 18.835, 33.36, 3.52, 'B'],
      ['Delta2 Lyr', 18.908, 36.9, 4.3, 'M'],
      ['Zeta1 Lyr', 18.746, 37.61, 4.36, 'A', ['Vega', 'Sheliak', 'Delta2 Lyr']],
    ],
  },
  {
    name: 'Ophiuchus',
    stars: [
      ['Rasalhague', 17.582, 12.56, 2.07, 'A', ['Kappa Oph', 'Cebalrai', '72 Oph']],
      ['Sabik', 17.173, -15.72, 2.43, 'A', ['Han', 'Nu Oph', 'Theta Oph']],
      ['Han', 16.619, -10.57, 2.54, 'O'],
      ['Yed Prior', 16.239, -3.69, 2.73, 'M'],
      ['Cebalrai', 17.725, 4.57, 2.76, 'K'],
      ['Kappa Oph', 16.961, 9.38, 3.2, 'K'],
      ['Yed Posterior', 16.305, -4.69, 3.23, 'G'],
      ['Theta Oph', 17.366, -25, 3.27, 'B'],
      ['Nu Oph', 17.984, -9.77, 3.32, 'K'],
      ['72 Oph', 18.122, 9.56, 3.71, 'A'],
    ],
  },
  {
    name: 'Orion',
    stars: [
      ['Rigel', 5.242, -8.2, 0.13, 'B'],
      ['Betelgeuse', 5.919, 7.41, 0.5, 'M', ['Meissa', 'Bellatrix', 'Mu Ori']],
      ['Bellatrix', 5.419, 6.35, 1.64, 'B'],
      ['Alnilam', 5.604, -1.2, 1.69, 'B'],
      ['Alnitak', 5.679, -1.94, 1.77, 'O', ['Betelgeuse', 'Alnilam', 'Saiph']],
      ['Saiph', 5.796, -9.67, 2.09, 'B'],
      ['Mintaka', 5.533, -0.3, 2.23, 'O', ['Alnilam', 'Bellatrix', 'Rigel']],
      ['Hatysa', 5.59, -5.91, 2.77, 'O'],
      ['Tabit', 4.831, 6.96, 3.19, 'F', ['Bellatrix', 'Pi2 Ori', 'Pi4 Ori']],
      ['Eta Ori', 5.408, -2.4, 3.36, 'B'],
      ['Meissa', 5.585, 9.93, 3.39, 'O'],
      ['Tau Ori', 5.293, -6.85, 3.6, 'B'],
      ['Pi4 Ori', 4.853, 5.61, 3.69, 'B'],
      ['Mu Ori', 6.04, 9.65, 4.12, 'A'],
      ['Pi2 Ori', 4.843, 8.9, 4.35, 'A'],
    ],
  },
  {
    name: 'Pegasus',
    stars: [
      ['Enif', 21.736, 9.88, 2.39, 'K'],
      ['Scheat', 23.063, 28.08, 2.42, 'M'],
      ['Markab', 23.079, 15.21, 2.49, 'B', ['Scheat', 'Algenib', 'Homam', 'Xi Peg']],
      ['Algenib', 0.221, 15.18, 2.83, 'B'],
      ['Matar', 22.717, 30.22, 2.94, 'G'],
      ['Homam', 22.691, 10.83, 3.4, 'B'],
      ['Sadalbari', 22.833, 24.6, 3.48, 'K'],
      ['Biham', 22.17, 6.2, 3.53, 'A', ['Homam', 'Enif']],
      ['Xi Peg', 22.781, 12.17, 4.19, 'F'],
    ],
  },
  {
    name: 'Perseus',
    stars: [
      ['Mirfak', 3.405, 49.86, 1.79, 'F', ['Gamma Per', 'Delta Per', 'Iota Per']],
      ['Algol', 3.136, 40.96, 2.12, 'B', ['Kappa Per', 'Rho Per']],
      ['Zeta Per', 3.902, 31.88, 2.85, 'B'],
      ['Epsilon Per', 3.964, 40.01, 2.89, 'B'],
      ['Gamma Per', 3.08, 53.51, 2.91, 'G'],
      ['Delta Per', 3.715, 47.79, 3.01, 'B'],
      ['Rho Per', 3.086, 38.84, 3.39, 'M'],
      ['Nu Per', 3.753, 42.58, 3.77, 'F', ['Delta Per', 'Epsilon Per']],
      ['Kappa Per', 3.158, 44.86, 3.8, 'K'],
      ['Iota Per', 3.151, 49.61, 4.05, 'G'],
    ],
  },
  {
    name: 'Pisces',
    stars: [
      ['Alpherg', 1.525, 15.35, 3.62, 'G'],
      ['Gamma Psc', 23.286, 3.28, 3.69, 'G', ['Theta Psc', 'Lambda Psc']],
      ['Alrescha', 2.034, 2.76, 3.82, 'A'],
      ['Omega Psc', 23.988, 6.86, 4.03, 'F'],
      ['Iota Psc', 23.666, 5.63, 4.13, 'F', ['Theta Psc', 'Lambda Psc', 'Omega Psc']],
      ['Omicron Psc', 1.757, 9.16, 4.26, 'K', ['Alrescha', 'Alpherg']],
      ['Theta Psc', 23.466, 6.38, 4.27, 'K'],
      ['Lambda Psc', 23.7, 1.78, 4.49, 'A'],
    ],
  },
  {
    name: 'Piscis Austrinus',
    stars: [
      ['Fomalhaut', 22.961, -29.62, 1.16, 'A', ['Epsilon PsA', 'Delta PsA']],
      ['Epsilon PsA', 22.678, -27.04, 4.17, 'B'],
      ['Delta PsA', 22.932, -32.54, 4.21, 'G'],
    ],
  },
  {
    name: 'Puppis',
    stars: [
      ['Naos', 8.06, -40, 2.21, 'O', ['Tureis', 'Sigma Pup']],
      ['Pi Pup', 7.286, -37.1, 2.7, 'K', ['Sigma Pup', 'Nu Pup', 'Azmidi']],
      ['Tureis', 8.126, -24.3, 2.78, 'F'],
      ['Tau Pup', 6.832, -50.61, 2.94, 'K'],
      ['Nu Pup', 6.629, -43.2, 3.17, 'B'],
      ['Sigma Pup', 7.487, -43.3, 3.25, 'K'],
      ['Azmidi', 7.822, -24.86, 3.34, 'G'],
    ],
  },
  {
    name: 'Sagitta',
    stars: [
      ['Gamma Sge', 19.979, 19.49, 3.47, 'M'],
      ['Delta Sge', 19.79, 18.53, 3.82, 'M', ['Gamma Sge', 'Sham', 'Beta Sge']],
      ['Sham', 19.668, 18.01, 4.37, 'G'],
      ['Beta Sge', 19.684, 17.48, 4.37, 'G'],
    ],
  },
  {
    name: 'Sagittarius',
    stars: [
      ['Kaus Australis', 18.403, -34.38, 1.85, 'B', ['Kaus Media', 'Alnasl', 'Ascella', 'Eta Sgr']],
      ['Nunki', 18.921, -26.3, 2.05, 'B'],
      ['Ascella', 19.044, -29.88, 2.6, 'A'],
      ['Kaus Media', 18.35, -29.83, 2.7, 'K'],
      ['Kaus Borealis', 18.466, -25.42, 2.81, 'K'],
      ['Albaldah', 19.163, -21.02, 2.88, 'F'],
      ['Alnasl', 18.097, -30.42, 2.99, 'K'],
      ['Eta Sgr', 18.294, -36.76, 3.11, 'M'],
      ['Phi Sgr', 18.761, -26.99, 3.17, 'B', ['Kaus Borealis', 'Kaus Media', 'Ascella', 'Nunki']],
      ['Tau Sgr', 19.116, -27.67, 3.32, 'K'],
      ['Xi2 Sgr', 18.962, -21.11, 3.51, 'K'],
    ],
  },
  {
    name: 'Scorpius',
    stars: [
      ['Antares', 16.49, -26.43, 1.06, 'M', ['Alniyat', 'Paikauhale']],
      ['Shaula', 17.56, -37.1, 1.62, 'B', ['Kappa Sco', 'Lesath', 'Fuyue']],
      ['Sargas', 17.622, -43, 1.86, 'F'],
      ['Dschubba', 16.006, -22.62, 2.29, 'B', ['Acrab', 'Fang', 'Alniyat']],
      ['Larawag', 16.836, -34.29, 2.29, 'K'],
      ['Kappa Sco', 17.708, -39.03, 2.39, 'B'],
      ['Acrab', 16.091, -19.81, 2.56, 'B'],
      ['Lesath', 17.513, -37.3, 2.7, 'B'],
      ['Paikauhale', 16.598, -28.22, 2.82, 'B'],
      ['Fang', 15.981, -26.11, 2.89, 'B'],
      ['Alniyat', 16.353, -25.59, 2.89, 'B'],
      ['Iota1 Sco', 17.793, -40.13, 2.99, 'F'],
      ['Xamidimura', 16.864, -38.05, 3, 'B'],
      ['Fuyue', 17.831, -37.04, 3.21, 'K'],
      ['Eta Sco', 17.203, -43.24, 3.33, 'F'],
    ],
  },
  {
    name: 'Serpens',
    stars: [
      ['Unukalhai', 15.738, 6.43, 2.63, 'K', ['Epsilon Ser', 'Delta Ser']],
      ['Eta Ser', 18.355, -2.9, 3.26, 'K'],
      ['Mu Ser', 15.827, -3.43, 3.54, 'A'],
      ['Xi Ser', 17.627, -15.4, 3.54, 'F'],
      ['Beta Ser', 15.77, 15.42, 3.67, 'A', ['Delta Ser', 'Gamma Ser', 'Kappa Ser']],
      ['Epsilon Ser', 15.847, 4.48, 3.71, 'A'],
      ['Delta Ser', 15.58, 10.54, 3.8, 'F'],
      ['Gamma Ser', 15.941, 15.66, 3.85, 'F'],
      ['Kappa Ser', 15.812, 18.14, 4.09, 'M'],
    ],
  },
  {
    name: 'Taurus',
    stars: [
      ['Aldebaran', 4.599, 16.51, 0.85, 'K', ['Chamukuy', 'Tianguan']],
      ['Elnath', 5.438, 28.61, 1.65, 'B'],
      ['Alcyone', 3.791, 24.11, 2.87, 'B'],
      ['Tianguan', 5.627, 21.14, 3, 'B'],
      ['Chamukuy', 4.478, 15.87, 3.4, 'A'],
      ['Lambda Tau', 4.011, 12.49, 3.47, 'B'],
      ['Ain', 4.477, 19.18, 3.53, 'K', ['Elnath', 'Secunda Hyadum', 'Alcyone']],
      ['Secunda Hyadum', 4.382, 17.54, 3.76, 'K'],
    ],
  },
  {
    name: 'Triangulum',
    stars: [
      ['Beta Tri', 2.159, 34.99, 3, 'A', ['Mothallah', 'Gamma Tri']],
      ['Mothallah', 1.885, 29.58, 3.41, 'F'],
      ['Gamma Tri', 2.289, 33.85, 4.01, 'A'],
    ],
  },
  {
    name: 'Ursa Major',
    stars: [
      ['Alioth', 12.9, 55.96, 1.77, 'A'],
      ['Dubhe', 11.062, 61.75, 1.79, 'K'],
      ['Alkaid', 13.792, 49.31, 1.86, 'B'],
      ['Mizar', 13.399, 54.93, 2.23, 'A', ['Alkaid', 'Alioth']],
      ['Merak', 11.031, 56.38, 2.37, 'A', ['Phecda', 'Dubhe', 'Upsilon UMa']],
      ['Phecda', 11.897, 53.69, 2.44, 'A'],
      ['Psi UMa', 11.161, 44.5, 3.01, 'K'],
      ['Tania Australis', 10.372, 41.5, 3.06, 'M'],
      ['Talitha', 8.987, 48.04, 3.14, 'A'],
      ['Theta UMa', 9.547, 51.68, 3.17, 'F'],
      ['Megrez', 12.257, 57.03, 3.31, 'A', ['Alioth', 'Phecda', 'Dubhe']],
      ['Muscida', 8.504, 60.72, 3.36, 'G'],
      ['Tania Borealis', 10.285, 42.91, 3.45, 'A'],
      ['Alula Borealis', 11.308, 33.09, 3.48, 'K'],
      ['Alkaphrah', 9.06, 47.16, 3.57, 'A'],
      ['Taiyangshou', 11.767, 47.78, 3.71, 'K', ['Phecda', 'Alula Borealis', 'Psi UMa']],
      ['Upsilon UMa', 9.849, 59.04, 3.8, 'F'],
    ],
  },
  {
    name: 'Ursa Minor',
    stars: [
      ['Polaris', 2.53, 89.26, 1.98, 'F'],
      ['Kochab', 14.845, 74.16, 2.08, 'K'],
      ['Pherkad', 15.345, 71.83, 3.05, 'A'],
      ['Epsilon UMi', 16.766, 82.04, 4.21, 'G'],
      ['Zeta UMi', 15.734, 77.79, 4.29, 'A', ['Epsilon UMi', 'Kochab', 'Pherkad']],
      ['Yildun', 17.537, 86.59, 4.35, 'A', ['Polaris', 'Epsilon UMi']],
    ],
  },
  {
    name: 'Vela',
    stars: [
      ['Regor', 8.159, -47.34, 1.83, 'O', ['Alsephina', 'Suhail']],
      ['Alsephina', 8.745, -54.71, 1.96, 'A'],
      ['Suhail', 9.133, -43.43, 2.21, 'K'],
      ['Markeb', 9.368, -55.01, 2.47, 'B', ['Alsephina', 'Phi Vel', 'N Vel']],
      ['Mu Vel', 10.779, -49.42, 2.69, 'G'],
      ['N Vel', 9.521, -57.03, 3.13, 'K'],
      ['Phi Vel', 9.948, -54.57, 3.54, 'B'],
      ['Omicron Vel', 8.667, -52.92, 3.6, 'B'],
      ['Psi Vel', 9.511, -40.47, 3.6, 'F'],
    ],
  },
  {
    name: 'Virgo',
    stars: [
      ['Spica', 13.42, -11.16, 0.97, 'B', ['Theta Vir', 'Syrma', 'Heze']],
      ['Porrima', 12.694, -1.45, 2.74, 'F'],
      ['Vindemiatrix', 13.036, 10.96, 2.85, 'G'],
      ['Minelauva', 12.927, 3.4, 3.38, 'M', ['Porrima', 'Vindemiatrix', 'Heze']],
      ['Heze', 13.578, -0.6, 3.38, 'A'],
      ['Syrma', 14.267, -6, 4.08, 'F'],
      ['Theta Vir', 13.165, -5.54, 4.38, 'A'],
    ],
  },
];

export const STARS: readonly CatalogueStar[] = CONSTELLATIONS.flatMap(({ name: constellation, stars }) =>
  stars.map(([name, ra, dec, mag, spectral, connections = []]) => ({ name, constellation, ra, dec, mag, spectral, connections })),
);

/** Index pairs into STARS, one per figure segment, each pair once. */
export const CONSTELLATION_LINES: ReadonlyArray<readonly [number, number]> = (() => {
  const index = new Map(STARS.map((star, i) => [star.name, i]));
  const seen = new Set<string>();
  const lines: Array<readonly [number, number]> = [];
  STARS.forEach((star, from) => {
    for (const name of star.connections) {
      const to = index.get(name);
      if (to === undefined) throw new Error(`Unknown star joined to ${star.name}: ${name}`);
      const key = from < to ? `${from}-${to}` : `${to}-${from}`;
      if (seen.has(key)) continue;
      seen.add(key);
      lines.push([from, to]);
    }
  });
  return lines;
})();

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
