// The naked-eye sky down to about magnitude 4.5: bright stars (J2000 right ascension in hours,
// declination in degrees, visual magnitude, spectral class) grouped by constellation, with the
// constellations' stick figures, plus a few nebulae and galaxies. Decorative: positions are
// rounded and variable stars carry a typical magnitude.

export type SpectralClass = 'O' | 'B' | 'A' | 'F' | 'G' | 'K' | 'M';

export interface CatalogueStar {
  name: string;
  constellation: string;
  ra: number;
  dec: number;
  mag: number;
  spectral: SpectralClass;
}

type Row = [name: string, ra: number, dec: number, mag: number, spectral: SpectralClass];

interface Constellation {
  name: string;
  stars: Row[];
  /** Stick figure as runs of star names; a run may reach a star of a neighbouring constellation. */
  figure: string[][];
}

const CONSTELLATIONS: Constellation[] = [
  {
    name: 'Andromeda',
    stars: [
      ['Alpheratz', 0.14, 29.09, 2.06, 'B'], ['Mirach', 1.162, 35.62, 2.07, 'M'], ['Almach', 2.065, 42.33, 2.1, 'K'], ['Delta And', 0.655, 30.86, 3.27, 'K'],
      ['Pi And', 0.615, 33.72, 4.36, 'B'], ['Mu And', 0.946, 38.5, 3.87, 'A'], ['Epsilon And', 0.647, 29.31, 4.37, 'G'], ['Zeta And', 0.789, 24.27, 4.06, 'K'],
      ['51 And', 1.633, 48.63, 3.57, 'K'], ['Omicron And', 23.032, 42.33, 3.62, 'B'], ['Lambda And', 23.626, 46.46, 3.82, 'G'], ['Kappa And', 23.674, 44.33, 4.14, 'B'],
      ['Iota And', 23.636, 43.27, 4.29, 'B'], ['Nu And', 0.83, 41.08, 4.53, 'B'],
    ],
    figure: [['Alpheratz', 'Delta And', 'Mirach', 'Almach'], ['Mirach', 'Mu And', 'Nu And'], ['Delta And', 'Epsilon And', 'Zeta And'], ['Alpheratz', 'Pi And', 'Iota And', 'Kappa And', 'Lambda And'], ['Iota And', 'Omicron And']],
  },
  {
    name: 'Aquarius',
    stars: [
      ['Sadalsuud', 21.526, -5.57, 2.9, 'G'], ['Sadalmelik', 22.096, -0.32, 2.95, 'G'], ['Skat', 22.911, -15.82, 3.27, 'A'], ['Sadachbia', 22.361, -1.39, 3.84, 'A'],
      ['Zeta Aqr', 22.481, -0.02, 3.65, 'F'], ['Eta Aqr', 22.589, -0.12, 4.02, 'B'], ['Lambda Aqr', 22.877, -7.58, 3.74, 'M'], ['Albali', 20.795, -9.5, 3.77, 'A'],
      ['88 Aqr', 23.157, -21.17, 3.66, 'K'], ['98 Aqr', 23.383, -20.1, 3.97, 'K'], ['Tau Aqr', 22.826, -13.59, 4.01, 'M'], ['Theta Aqr', 22.281, -7.78, 4.16, 'G'],
      ['Iota Aqr', 22.107, -13.87, 4.27, 'B'], ['Phi Aqr', 23.238, -6.05, 4.22, 'M'], ['Psi1 Aqr', 23.265, -9.09, 4.21, 'K'],
    ],
    figure: [['Albali', 'Sadalsuud', 'Sadalmelik', 'Sadachbia', 'Zeta Aqr', 'Eta Aqr'], ['Sadalsuud', 'Iota Aqr'], ['Sadalmelik', 'Theta Aqr', 'Lambda Aqr', 'Phi Aqr', 'Psi1 Aqr', '98 Aqr', '88 Aqr'], ['Lambda Aqr', 'Tau Aqr', 'Skat']],
  },
  {
    name: 'Aquila',
    stars: [
      ['Altair', 19.846, 8.87, 0.77, 'A'], ['Tarazed', 19.771, 10.61, 2.72, 'K'], ['Alshain', 19.922, 6.41, 3.71, 'G'], ['Okab', 19.09, 13.86, 2.99, 'A'],
      ['Theta Aql', 20.189, -0.82, 3.26, 'B'], ['Delta Aql', 19.425, 3.11, 3.36, 'F'], ['Lambda Aql', 19.104, -4.88, 3.43, 'B'], ['Eta Aql', 19.874, 1.01, 3.87, 'F'],
      ['Epsilon Aql', 18.994, 15.07, 4.02, 'K'], ['Iota Aql', 19.615, -1.29, 4.36, 'B'],
    ],
    figure: [['Okab', 'Tarazed', 'Altair', 'Alshain'], ['Altair', 'Delta Aql', 'Lambda Aql'], ['Okab', 'Epsilon Aql'], ['Delta Aql', 'Eta Aql', 'Theta Aql'], ['Delta Aql', 'Iota Aql']],
  },
  {
    name: 'Ara',
    stars: [
      ['Beta Ara', 17.422, -55.53, 2.84, 'K'], ['Alpha Ara', 17.531, -49.88, 2.84, 'B'], ['Zeta Ara', 16.977, -55.99, 3.13, 'K'], ['Gamma Ara', 17.424, -56.38, 3.34, 'B'],
      ['Delta Ara', 17.518, -60.68, 3.62, 'B'], ['Eta Ara', 16.83, -59.04, 3.76, 'K'], ['Epsilon1 Ara', 16.993, -53.16, 4.06, 'K'],
    ],
    figure: [['Alpha Ara', 'Beta Ara', 'Gamma Ara', 'Delta Ara', 'Eta Ara', 'Zeta Ara', 'Epsilon1 Ara', 'Alpha Ara']],
  },
  {
    name: 'Aries',
    stars: [['Hamal', 2.12, 23.46, 2.0, 'K'], ['Sheratan', 1.911, 20.81, 2.64, 'A'], ['Mesarthim', 1.892, 19.29, 3.88, 'A'], ['Bharani', 2.833, 27.26, 3.61, 'B']],
    figure: [['Bharani', 'Hamal', 'Sheratan', 'Mesarthim']],
  },
  {
    name: 'Auriga',
    stars: [
      ['Capella', 5.278, 46.0, 0.08, 'G'], ['Menkalinan', 5.992, 44.95, 1.9, 'A'], ['Mahasim', 5.995, 37.21, 2.62, 'A'], ['Hassaleh', 4.95, 33.17, 2.69, 'K'],
      ['Almaaz', 5.033, 43.82, 2.99, 'F'], ['Haedus', 5.109, 41.23, 3.17, 'B'], ['Saclateni', 5.041, 41.08, 3.75, 'K'], ['Delta Aur', 5.992, 54.28, 3.72, 'K'],
      ['Nu Aur', 5.858, 39.15, 3.97, 'K'],
    ],
    figure: [['Capella', 'Menkalinan', 'Mahasim', 'Elnath', 'Hassaleh', 'Capella'], ['Capella', 'Almaaz', 'Saclateni', 'Haedus', 'Capella'], ['Menkalinan', 'Delta Aur'], ['Mahasim', 'Nu Aur']],
  },
  {
    name: 'Bootes',
    stars: [
      ['Arcturus', 14.261, 19.18, -0.05, 'K'], ['Izar', 14.75, 27.07, 2.37, 'K'], ['Muphrid', 13.911, 18.4, 2.68, 'G'], ['Seginus', 14.535, 38.31, 3.04, 'A'],
      ['Nekkar', 15.032, 40.39, 3.49, 'G'], ['Delta Boo', 15.258, 33.31, 3.47, 'G'], ['Rho Boo', 14.531, 30.37, 3.57, 'K'], ['Zeta Boo', 14.686, 13.73, 3.78, 'A'],
      ['Alkalurops', 15.408, 37.38, 4.31, 'F'], ['Theta Boo', 14.42, 51.85, 4.05, 'F'], ['Lambda Boo', 14.273, 46.09, 4.18, 'A'], ['Upsilon Boo', 13.825, 15.8, 4.05, 'K'],
    ],
    figure: [['Arcturus', 'Izar', 'Delta Boo', 'Nekkar', 'Seginus', 'Rho Boo', 'Arcturus'], ['Arcturus', 'Muphrid', 'Upsilon Boo'], ['Arcturus', 'Zeta Boo'], ['Seginus', 'Lambda Boo', 'Theta Boo'], ['Delta Boo', 'Alkalurops']],
  },
  {
    name: 'Cancer',
    stars: [['Tarf', 8.275, 9.19, 3.52, 'K'], ['Asellus Australis', 8.745, 18.15, 3.94, 'K'], ['Acubens', 8.975, 11.86, 4.25, 'A'], ['Asellus Borealis', 8.722, 21.47, 4.66, 'A'], ['Iota Cnc', 8.778, 28.76, 4.02, 'G']],
    figure: [['Tarf', 'Asellus Australis', 'Asellus Borealis', 'Iota Cnc'], ['Asellus Australis', 'Acubens']],
  },
  {
    name: 'Canes Venatici',
    stars: [['Cor Caroli', 12.934, 38.32, 2.81, 'A'], ['Chara', 12.562, 41.36, 4.26, 'G']],
    figure: [['Cor Caroli', 'Chara']],
  },
  {
    name: 'Canis Major',
    stars: [
      ['Sirius', 6.752, -16.72, -1.46, 'A'], ['Adhara', 6.977, -28.97, 1.5, 'B'], ['Wezen', 7.14, -26.39, 1.83, 'F'], ['Mirzam', 6.378, -17.96, 1.98, 'B'],
      ['Aludra', 7.402, -29.3, 2.45, 'B'], ['Furud', 6.338, -30.06, 3.02, 'B'], ['Muliphein', 7.062, -15.63, 4.12, 'B'], ['Omicron2 CMa', 7.05, -23.83, 3.02, 'B'],
      ['Sigma CMa', 7.028, -27.93, 3.47, 'M'], ['Omicron1 CMa', 6.902, -24.18, 3.87, 'K'], ['Theta CMa', 6.903, -12.04, 4.07, 'K'], ['Iota CMa', 6.936, -17.05, 4.37, 'B'],
      ['Nu2 CMa', 6.611, -19.26, 3.95, 'K'], ['Kappa CMa', 6.83, -32.51, 3.96, 'B'],
    ],
    figure: [['Nu2 CMa', 'Mirzam', 'Sirius', 'Iota CMa', 'Muliphein', 'Theta CMa', 'Iota CMa'], ['Sirius', 'Omicron1 CMa', 'Omicron2 CMa', 'Wezen', 'Aludra'], ['Wezen', 'Sigma CMa', 'Adhara', 'Kappa CMa'], ['Adhara', 'Furud']],
  },
  {
    name: 'Canis Minor',
    stars: [['Procyon', 7.655, 5.22, 0.34, 'F'], ['Gomeisa', 7.453, 8.29, 2.9, 'B']],
    figure: [['Procyon', 'Gomeisa']],
  },
  {
    name: 'Capricornus',
    stars: [
      ['Deneb Algedi', 21.784, -16.13, 2.87, 'A'], ['Dabih', 20.35, -14.78, 3.05, 'K'], ['Algedi', 20.3, -12.54, 3.57, 'G'], ['Nashira', 21.668, -16.66, 3.69, 'A'],
      ['Zeta Cap', 21.444, -22.41, 3.74, 'G'], ['Theta Cap', 21.099, -17.23, 4.07, 'A'], ['Omega Cap', 20.864, -26.92, 4.12, 'M'], ['Psi Cap', 20.768, -25.27, 4.14, 'F'],
      ['Iota Cap', 21.371, -16.83, 4.28, 'G'],
    ],
    figure: [['Algedi', 'Dabih', 'Psi Cap', 'Omega Cap', 'Zeta Cap', 'Deneb Algedi', 'Nashira', 'Iota Cap', 'Theta Cap', 'Dabih']],
  },
  {
    name: 'Carina',
    stars: [
      ['Canopus', 6.399, -52.7, -0.74, 'F'], ['Miaplacidus', 9.22, -69.72, 1.67, 'A'], ['Avior', 8.375, -59.51, 1.86, 'K'], ['Aspidiske', 9.285, -59.28, 2.21, 'A'],
      ['Theta Car', 10.716, -64.39, 2.76, 'B'], ['Upsilon Car', 9.785, -65.07, 2.92, 'A'], ['p Car', 10.533, -61.69, 3.3, 'B'], ['Omega Car', 10.229, -70.04, 3.32, 'B'],
      ['q Car', 10.284, -61.33, 3.39, 'K'], ['a Car', 9.184, -58.97, 3.44, 'B'], ['Chi Car', 7.946, -52.98, 3.47, 'B'], ['Eta Car', 10.745, -59.68, 4.3, 'B'],
    ],
    figure: [['Canopus', 'Chi Car', 'Avior', 'a Car', 'Aspidiske', 'q Car', 'p Car', 'Theta Car', 'Omega Car', 'Miaplacidus', 'Upsilon Car', 'Aspidiske']],
  },
  {
    name: 'Cassiopeia',
    stars: [
      ['Schedar', 0.675, 56.54, 2.24, 'K'], ['Caph', 0.153, 59.15, 2.28, 'F'], ['Navi', 0.945, 60.72, 2.47, 'B'], ['Ruchbah', 1.43, 60.24, 2.68, 'A'],
      ['Segin', 1.907, 63.67, 3.37, 'B'], ['Achird', 0.818, 57.82, 3.44, 'G'], ['Zeta Cas', 0.617, 53.9, 3.66, 'B'], ['Kappa Cas', 0.55, 62.93, 4.16, 'B'],
    ],
    figure: [['Caph', 'Schedar', 'Navi', 'Ruchbah', 'Segin'], ['Schedar', 'Zeta Cas'], ['Navi', 'Kappa Cas']],
  },
  {
    name: 'Centaurus',
    stars: [
      ['Rigil Kentaurus', 14.66, -60.83, -0.27, 'G'], ['Hadar', 14.064, -60.37, 0.61, 'B'], ['Menkent', 14.111, -36.37, 2.06, 'K'], ['Muhlifain', 12.692, -48.96, 2.17, 'A'],
      ['Epsilon Cen', 13.665, -53.47, 2.3, 'B'], ['Eta Cen', 14.592, -42.16, 2.35, 'B'], ['Zeta Cen', 13.926, -47.29, 2.55, 'B'], ['Delta Cen', 12.14, -50.72, 2.52, 'B'],
      ['Iota Cen', 13.343, -36.71, 2.75, 'A'], ['Nu Cen', 13.825, -41.69, 3.41, 'B'], ['Mu Cen', 13.827, -42.47, 3.04, 'B'], ['Kappa Cen', 14.986, -42.1, 3.13, 'B'],
      ['Lambda Cen', 11.596, -63.02, 3.13, 'B'], ['Sigma Cen', 12.468, -50.23, 3.91, 'B'], ['Rho Cen', 12.194, -52.37, 3.96, 'B'], ['Pi Cen', 11.35, -54.49, 3.89, 'B'],
      ['Phi Cen', 13.971, -42.1, 3.83, 'B'],
    ],
    figure: [
      ['Rigil Kentaurus', 'Hadar', 'Epsilon Cen', 'Muhlifain', 'Sigma Cen', 'Delta Cen', 'Rho Cen', 'Pi Cen', 'Lambda Cen'],
      ['Epsilon Cen', 'Zeta Cen', 'Mu Cen', 'Nu Cen', 'Iota Cen'], ['Zeta Cen', 'Phi Cen', 'Eta Cen', 'Kappa Cen'], ['Nu Cen', 'Menkent'],
    ],
  },
  {
    name: 'Cepheus',
    stars: [
      ['Alderamin', 21.31, 62.59, 2.45, 'A'], ['Errai', 23.656, 77.63, 3.21, 'K'], ['Alfirk', 21.478, 70.56, 3.23, 'B'], ['Zeta Cep', 22.181, 58.2, 3.39, 'K'],
      ['Eta Cep', 20.755, 61.84, 3.41, 'K'], ['Iota Cep', 22.828, 66.2, 3.52, 'K'], ['Delta Cep', 22.486, 58.42, 4.07, 'F'], ['Epsilon Cep', 22.25, 57.04, 4.19, 'F'],
      ['Mu Cep', 21.725, 58.78, 4.08, 'M'],
    ],
    figure: [['Alderamin', 'Alfirk', 'Errai', 'Iota Cep', 'Zeta Cep', 'Mu Cep', 'Alderamin'], ['Alfirk', 'Iota Cep'], ['Alderamin', 'Eta Cep'], ['Zeta Cep', 'Delta Cep'], ['Zeta Cep', 'Epsilon Cep']],
  },
  {
    name: 'Cetus',
    stars: [
      ['Diphda', 0.726, -17.99, 2.04, 'K'], ['Menkar', 3.038, 4.09, 2.54, 'M'], ['Mira', 2.322, -2.98, 3.04, 'M'], ['Baten Kaitos', 1.858, -10.34, 3.73, 'K'],
      ['Kaffaljidhma', 2.722, 3.24, 3.47, 'A'], ['Tau Cet', 1.734, -15.94, 3.5, 'G'], ['Iota Cet', 0.324, -8.82, 3.56, 'K'], ['Eta Cet', 1.143, -10.18, 3.45, 'K'],
      ['Theta Cet', 1.4, -8.18, 3.6, 'K'], ['Delta Cet', 2.658, 0.33, 4.07, 'B'], ['Upsilon Cet', 2.0, -21.08, 4.0, 'M'], ['Mu Cet', 2.749, 10.11, 4.27, 'A'],
      ['Xi2 Cet', 2.469, 8.46, 4.28, 'B'], ['Lambda Cet', 2.995, 8.91, 4.7, 'B'],
    ],
    figure: [
      ['Menkar', 'Lambda Cet', 'Mu Cet', 'Xi2 Cet', 'Kaffaljidhma', 'Menkar'],
      ['Kaffaljidhma', 'Delta Cet', 'Mira', 'Baten Kaitos', 'Tau Cet', 'Diphda', 'Iota Cet', 'Eta Cet', 'Theta Cet', 'Baten Kaitos'], ['Tau Cet', 'Upsilon Cet'],
    ],
  },
  {
    name: 'Columba',
    stars: [['Phact', 5.661, -34.07, 2.65, 'B'], ['Wazn', 5.849, -35.77, 3.12, 'K'], ['Delta Col', 6.369, -33.44, 3.85, 'G'], ['Epsilon Col', 5.52, -35.47, 3.87, 'K'], ['Eta Col', 5.986, -42.82, 3.96, 'K']],
    figure: [['Epsilon Col', 'Phact', 'Wazn', 'Delta Col'], ['Wazn', 'Eta Col']],
  },
  {
    name: 'Corona Borealis',
    stars: [
      ['Alphecca', 15.578, 26.71, 2.23, 'A'], ['Nusakan', 15.464, 29.11, 3.66, 'F'], ['Gamma CrB', 15.713, 26.3, 3.84, 'A'], ['Delta CrB', 15.827, 26.07, 4.63, 'G'],
      ['Epsilon CrB', 15.96, 26.88, 4.13, 'K'], ['Theta CrB', 15.549, 31.36, 4.14, 'B'],
    ],
    figure: [['Theta CrB', 'Nusakan', 'Alphecca', 'Gamma CrB', 'Delta CrB', 'Epsilon CrB']],
  },
  {
    name: 'Corvus',
    stars: [['Gienah', 12.263, -17.54, 2.59, 'B'], ['Kraz', 12.573, -23.4, 2.65, 'G'], ['Algorab', 12.498, -16.52, 2.95, 'A'], ['Minkar', 12.169, -22.62, 3.02, 'K'], ['Alchiba', 12.14, -24.73, 4.02, 'F']],
    figure: [['Gienah', 'Algorab', 'Kraz', 'Minkar', 'Gienah'], ['Minkar', 'Alchiba']],
  },
  {
    name: 'Crater',
    stars: [['Delta Crt', 11.322, -14.78, 3.56, 'K'], ['Alkes', 10.996, -18.3, 4.08, 'K'], ['Gamma Crt', 11.415, -17.68, 4.08, 'A'], ['Beta Crt', 11.194, -22.83, 4.48, 'A']],
    figure: [['Alkes', 'Delta Crt', 'Gamma Crt', 'Beta Crt', 'Alkes']],
  },
  {
    name: 'Crux',
    stars: [['Acrux', 12.443, -63.1, 0.76, 'B'], ['Mimosa', 12.795, -59.69, 1.25, 'B'], ['Gacrux', 12.519, -57.11, 1.59, 'M'], ['Imai', 12.252, -58.75, 2.79, 'B'], ['Ginan', 12.356, -60.4, 3.59, 'K']],
    figure: [['Acrux', 'Gacrux'], ['Mimosa', 'Imai']],
  },
  {
    name: 'Cygnus',
    stars: [
      ['Deneb', 20.69, 45.28, 1.25, 'A'], ['Sadr', 20.37, 40.26, 2.23, 'F'], ['Aljanah', 20.77, 33.97, 2.48, 'K'], ['Fawaris', 19.75, 45.13, 2.87, 'B'],
      ['Albireo', 19.512, 27.96, 3.05, 'K'], ['Zeta Cyg', 21.216, 30.23, 3.21, 'G'], ['Xi Cyg', 21.082, 43.93, 3.72, 'K'], ['Tau Cyg', 21.248, 38.05, 3.72, 'F'],
      ['Iota Cyg', 19.495, 51.73, 3.77, 'A'], ['Kappa Cyg', 19.285, 53.37, 3.8, 'G'], ['Eta Cyg', 19.938, 35.08, 3.89, 'K'], ['Nu Cyg', 20.953, 41.17, 3.94, 'A'],
    ],
    figure: [['Deneb', 'Sadr', 'Eta Cyg', 'Albireo'], ['Sadr', 'Aljanah', 'Zeta Cyg'], ['Sadr', 'Fawaris', 'Iota Cyg', 'Kappa Cyg'], ['Deneb', 'Nu Cyg', 'Xi Cyg'], ['Aljanah', 'Tau Cyg']],
  },
  {
    name: 'Delphinus',
    stars: [['Rotanev', 20.626, 14.6, 3.63, 'F'], ['Sualocin', 20.661, 15.91, 3.77, 'B'], ['Gamma2 Del', 20.777, 16.12, 4.27, 'K'], ['Delta Del', 20.724, 15.07, 4.43, 'A'], ['Aldulfin', 20.554, 11.3, 4.03, 'B']],
    figure: [['Aldulfin', 'Rotanev', 'Sualocin', 'Gamma2 Del', 'Delta Del', 'Rotanev']],
  },
  {
    name: 'Dorado',
    stars: [['Alpha Dor', 4.567, -55.04, 3.27, 'A'], ['Beta Dor', 5.561, -62.49, 3.76, 'F'], ['Gamma Dor', 4.267, -51.49, 4.25, 'F']],
    figure: [['Gamma Dor', 'Alpha Dor', 'Beta Dor']],
  },
  {
    name: 'Draco',
    stars: [
      ['Eltanin', 17.943, 51.49, 2.24, 'K'], ['Aldibain', 16.4, 61.51, 2.73, 'G'], ['Rastaban', 17.507, 52.3, 2.79, 'G'], ['Altais', 19.209, 67.66, 3.07, 'G'],
      ['Aldhibah', 17.146, 65.71, 3.17, 'B'], ['Edasich', 15.415, 58.97, 3.29, 'K'], ['Thuban', 14.073, 64.38, 3.65, 'A'], ['Chi Dra', 18.351, 72.73, 3.55, 'F'],
      ['Grumium', 17.892, 56.87, 3.75, 'K'], ['Epsilon Dra', 19.803, 70.27, 3.83, 'G'], ['Giausar', 11.523, 69.33, 3.84, 'M'], ['Kappa Dra', 12.558, 69.79, 3.87, 'B'],
      ['Theta Dra', 16.031, 58.57, 4.01, 'F'], ['Kuma', 17.537, 55.18, 4.88, 'A'],
    ],
    figure: [['Eltanin', 'Rastaban', 'Kuma', 'Grumium', 'Eltanin'], ['Grumium', 'Altais', 'Epsilon Dra', 'Chi Dra', 'Aldhibah', 'Aldibain', 'Theta Dra', 'Edasich', 'Thuban', 'Kappa Dra', 'Giausar']],
  },
  {
    name: 'Eridanus',
    stars: [
      ['Achernar', 1.629, -57.24, 0.46, 'B'], ['Cursa', 5.131, -5.09, 2.79, 'A'], ['Zaurak', 3.967, -13.51, 2.95, 'M'], ['Acamar', 2.971, -40.3, 2.88, 'A'],
      ['Rana', 3.721, -9.76, 3.54, 'K'], ['Ran', 3.549, -9.46, 3.73, 'K'], ['Tau4 Eri', 3.325, -21.76, 3.69, 'M'], ['Phi Eri', 2.275, -51.51, 3.56, 'B'],
      ['Chi Eri', 1.933, -51.61, 3.7, 'G'], ['Upsilon2 Eri', 4.593, -30.56, 3.82, 'K'], ['Azha', 2.94, -8.9, 3.89, 'K'], ['Nu Eri', 4.605, -3.35, 3.93, 'B'],
      ['Mu Eri', 4.759, -3.25, 4.0, 'B'], ['Beid', 4.198, -6.84, 4.04, 'F'], ['Keid', 4.255, -7.65, 4.43, 'K'], ['Kappa Eri', 2.45, -47.7, 4.25, 'B'],
      ['Iota Eri', 2.678, -39.86, 4.11, 'K'], ['Zeta Eri', 3.263, -8.82, 4.8, 'A'],
    ],
    figure: [['Cursa', 'Mu Eri', 'Nu Eri', 'Beid', 'Zaurak', 'Rana', 'Ran', 'Zeta Eri', 'Azha', 'Tau4 Eri', 'Upsilon2 Eri', 'Acamar', 'Iota Eri', 'Kappa Eri', 'Phi Eri', 'Chi Eri', 'Achernar'], ['Beid', 'Keid']],
  },
  {
    name: 'Gemini',
    stars: [
      ['Pollux', 7.755, 28.03, 1.14, 'K'], ['Castor', 7.577, 31.89, 1.58, 'A'], ['Alhena', 6.629, 16.4, 1.93, 'A'], ['Tejat', 6.383, 22.51, 2.88, 'M'],
      ['Mebsuta', 6.732, 25.13, 2.98, 'G'], ['Propus', 6.248, 22.51, 3.28, 'M'], ['Wasat', 7.335, 21.98, 3.53, 'F'], ['Alzirr', 6.755, 12.9, 3.35, 'F'],
      ['Kappa Gem', 7.741, 24.4, 3.57, 'G'], ['Lambda Gem', 7.301, 16.54, 3.58, 'A'], ['Theta Gem', 6.88, 33.96, 3.6, 'A'], ['Iota Gem', 7.429, 27.8, 3.79, 'K'],
      ['Upsilon Gem', 7.598, 26.9, 4.06, 'M'], ['Tau Gem', 7.186, 30.25, 4.41, 'K'], ['Nu Gem', 6.483, 20.21, 4.15, 'B'], ['Mekbuda', 7.068, 20.57, 3.79, 'G'],
    ],
    figure: [
      ['Castor', 'Tau Gem', 'Mebsuta', 'Tejat', 'Propus'], ['Tau Gem', 'Theta Gem'], ['Tau Gem', 'Iota Gem', 'Upsilon Gem', 'Pollux', 'Kappa Gem'],
      ['Upsilon Gem', 'Wasat', 'Mekbuda', 'Alhena'], ['Wasat', 'Lambda Gem', 'Alzirr'], ['Mebsuta', 'Nu Gem'],
    ],
  },
  {
    name: 'Grus',
    stars: [
      ['Alnair', 22.137, -46.96, 1.74, 'B'], ['Tiaki', 22.711, -46.88, 2.07, 'M'], ['Aldhanab', 21.899, -37.36, 3.01, 'B'], ['Epsilon Gru', 22.81, -51.32, 3.49, 'A'],
      ['Delta1 Gru', 22.488, -43.5, 3.97, 'G'], ['Zeta Gru', 23.015, -52.75, 4.12, 'G'], ['Iota Gru', 23.173, -45.25, 3.9, 'K'],
    ],
    figure: [['Aldhanab', 'Delta1 Gru', 'Tiaki', 'Epsilon Gru', 'Zeta Gru'], ['Alnair', 'Tiaki', 'Iota Gru'], ['Alnair', 'Delta1 Gru']],
  },
  {
    name: 'Hercules',
    stars: [
      ['Kornephoros', 16.504, 21.49, 2.77, 'G'], ['Zeta Her', 16.688, 31.6, 2.81, 'G'], ['Rasalgethi', 17.244, 14.39, 3.08, 'M'], ['Sarin', 17.25, 24.84, 3.14, 'A'],
      ['Pi Her', 17.251, 36.81, 3.16, 'K'], ['Mu Her', 17.774, 27.72, 3.42, 'G'], ['Eta Her', 16.715, 38.92, 3.53, 'G'], ['Xi Her', 17.963, 29.25, 3.7, 'K'],
      ['Gamma Her', 16.365, 19.15, 3.75, 'A'], ['Iota Her', 17.658, 46.01, 3.8, 'B'], ['Omicron Her', 18.125, 28.76, 3.83, 'A'], ['Theta Her', 17.938, 37.25, 3.86, 'K'],
      ['Epsilon Her', 17.005, 30.93, 3.92, 'A'], ['Tau Her', 16.33, 46.31, 3.89, 'B'], ['109 Her', 18.395, 21.77, 3.84, 'K'], ['Maasym', 17.513, 26.11, 4.41, 'K'],
      ['Phi Her', 16.146, 44.93, 4.23, 'B'],
    ],
    figure: [
      ['Zeta Her', 'Eta Her', 'Pi Her', 'Epsilon Her', 'Zeta Her'], ['Zeta Her', 'Kornephoros', 'Gamma Her'], ['Epsilon Her', 'Sarin', 'Rasalgethi'],
      ['Sarin', 'Maasym', 'Mu Her', 'Xi Her', 'Omicron Her', '109 Her'], ['Pi Her', 'Theta Her', 'Iota Her'], ['Eta Her', 'Phi Her', 'Tau Her'],
    ],
  },
  {
    name: 'Hydra',
    stars: [
      ['Alphard', 9.46, -8.66, 1.98, 'K'], ['Gamma Hya', 13.315, -23.17, 3.0, 'G'], ['Zeta Hya', 8.923, 5.95, 3.11, 'K'], ['Nu Hya', 10.827, -16.19, 3.11, 'K'],
      ['Pi Hya', 14.106, -26.68, 3.25, 'K'], ['Ashlesha', 8.78, 6.42, 3.38, 'G'], ['Xi Hya', 11.55, -31.86, 3.54, 'G'], ['Lambda Hya', 10.177, -12.35, 3.61, 'K'],
      ['Mu Hya', 10.434, -16.84, 3.81, 'K'], ['Theta Hya', 9.239, 2.31, 3.88, 'A'], ['Iota Hya', 9.664, -1.14, 3.91, 'K'], ['Delta Hya', 8.628, 5.7, 4.14, 'A'],
      ['Eta Hya', 8.72, 3.4, 4.3, 'B'], ['Minchir', 8.646, 3.34, 4.44, 'K'], ['Upsilon1 Hya', 9.858, -14.85, 4.12, 'G'], ['Beta Hya', 11.882, -33.91, 4.28, 'B'],
    ],
    figure: [
      ['Delta Hya', 'Minchir', 'Eta Hya', 'Ashlesha', 'Delta Hya'], ['Ashlesha', 'Zeta Hya', 'Theta Hya', 'Iota Hya', 'Alphard', 'Upsilon1 Hya', 'Lambda Hya', 'Mu Hya', 'Nu Hya', 'Xi Hya', 'Beta Hya', 'Gamma Hya', 'Pi Hya'],
    ],
  },
  {
    name: 'Hydrus',
    stars: [['Beta Hyi', 0.429, -77.25, 2.8, 'G'], ['Alpha Hyi', 1.98, -61.57, 2.86, 'F'], ['Gamma Hyi', 3.787, -74.24, 3.24, 'M']],
    figure: [['Beta Hyi', 'Alpha Hyi', 'Gamma Hyi', 'Beta Hyi']],
  },
  {
    name: 'Leo',
    stars: [
      ['Regulus', 10.139, 11.97, 1.35, 'B'], ['Denebola', 11.818, 14.57, 2.14, 'A'], ['Algieba', 10.333, 19.84, 2.01, 'K'], ['Zosma', 11.235, 20.52, 2.56, 'A'],
      ['Chertan', 11.237, 15.43, 3.33, 'A'], ['Eta Leo', 10.122, 16.76, 3.48, 'A'], ['Adhafera', 10.278, 23.42, 3.44, 'F'], ['Rasalas', 9.879, 26.01, 3.88, 'K'],
      ['Epsilon Leo', 9.764, 23.77, 2.98, 'G'], ['Subra', 9.686, 9.89, 3.52, 'A'], ['Rho Leo', 10.545, 9.31, 3.85, 'B'], ['Iota Leo', 11.398, 10.53, 3.94, 'F'],
      ['Sigma Leo', 11.353, 6.03, 4.05, 'B'], ['Alterf', 9.528, 22.97, 4.31, 'K'],
    ],
    figure: [['Regulus', 'Eta Leo', 'Algieba', 'Adhafera', 'Rasalas', 'Epsilon Leo', 'Alterf'], ['Algieba', 'Zosma', 'Denebola', 'Chertan', 'Regulus'], ['Zosma', 'Chertan', 'Iota Leo', 'Sigma Leo'], ['Regulus', 'Subra'], ['Regulus', 'Rho Leo']],
  },
  {
    name: 'Lepus',
    stars: [
      ['Arneb', 5.546, -17.82, 2.58, 'F'], ['Nihal', 5.471, -20.76, 2.84, 'G'], ['Epsilon Lep', 5.091, -22.37, 3.19, 'K'], ['Mu Lep', 5.216, -16.21, 3.31, 'B'],
      ['Zeta Lep', 5.783, -14.82, 3.55, 'A'], ['Gamma Lep', 5.741, -22.45, 3.6, 'F'], ['Eta Lep', 5.94, -14.17, 3.71, 'F'], ['Delta Lep', 5.855, -20.88, 3.81, 'K'],
      ['Kappa Lep', 5.22, -12.94, 4.36, 'B'],
    ],
    figure: [['Kappa Lep', 'Mu Lep', 'Arneb', 'Zeta Lep', 'Eta Lep'], ['Mu Lep', 'Epsilon Lep', 'Nihal', 'Gamma Lep', 'Delta Lep', 'Arneb', 'Nihal']],
  },
  {
    name: 'Libra',
    stars: [
      ['Zubeneschamali', 15.283, -9.38, 2.61, 'B'], ['Zubenelgenubi', 14.848, -16.04, 2.75, 'A'], ['Brachium', 15.068, -25.28, 3.29, 'M'], ['Zubenelhakrabi', 15.592, -14.79, 3.91, 'K'],
      ['Upsilon Lib', 15.617, -28.14, 3.58, 'K'], ['Tau Lib', 15.644, -29.78, 3.66, 'B'], ['Theta Lib', 15.898, -16.73, 4.15, 'G'],
    ],
    figure: [['Brachium', 'Zubenelgenubi', 'Zubeneschamali', 'Zubenelhakrabi', 'Upsilon Lib', 'Tau Lib'], ['Zubenelgenubi', 'Zubenelhakrabi', 'Theta Lib']],
  },
  {
    name: 'Lupus',
    stars: [
      ['Alpha Lup', 14.699, -47.39, 2.3, 'B'], ['Beta Lup', 14.976, -43.13, 2.68, 'B'], ['Gamma Lup', 15.586, -41.17, 2.78, 'B'], ['Delta Lup', 15.356, -40.65, 3.22, 'B'],
      ['Epsilon Lup', 15.378, -44.69, 3.37, 'B'], ['Zeta Lup', 15.205, -52.1, 3.41, 'G'], ['Eta Lup', 16.002, -38.4, 3.41, 'B'],
    ],
    figure: [['Alpha Lup', 'Beta Lup', 'Delta Lup', 'Gamma Lup', 'Eta Lup'], ['Gamma Lup', 'Epsilon Lup', 'Zeta Lup', 'Alpha Lup']],
  },
  {
    name: 'Lyra',
    stars: [['Vega', 18.616, 38.78, 0.03, 'A'], ['Sulafat', 18.982, 32.69, 3.25, 'B'], ['Sheliak', 18.835, 33.36, 3.52, 'B'], ['Delta2 Lyr', 18.908, 36.9, 4.3, 'M'], ['Zeta1 Lyr', 18.746, 37.61, 4.36, 'A']],
    figure: [['Vega', 'Zeta1 Lyr', 'Sheliak', 'Sulafat', 'Delta2 Lyr', 'Zeta1 Lyr']],
  },
  {
    name: 'Musca',
    stars: [['Alpha Mus', 12.62, -69.14, 2.69, 'B'], ['Beta Mus', 12.771, -68.11, 3.04, 'B'], ['Delta Mus', 13.038, -71.55, 3.62, 'K'], ['Lambda Mus', 11.76, -66.73, 3.63, 'A'], ['Gamma Mus', 12.541, -72.13, 3.84, 'B']],
    figure: [['Lambda Mus', 'Alpha Mus', 'Beta Mus'], ['Alpha Mus', 'Delta Mus', 'Gamma Mus', 'Alpha Mus']],
  },
  {
    name: 'Ophiuchus',
    stars: [
      ['Rasalhague', 17.582, 12.56, 2.07, 'A'], ['Sabik', 17.173, -15.72, 2.43, 'A'], ['Han', 16.619, -10.57, 2.54, 'O'], ['Yed Prior', 16.239, -3.69, 2.73, 'M'],
      ['Cebalrai', 17.725, 4.57, 2.76, 'K'], ['Kappa Oph', 16.961, 9.38, 3.2, 'K'], ['Yed Posterior', 16.305, -4.69, 3.23, 'G'], ['Theta Oph', 17.366, -25.0, 3.27, 'B'],
      ['Nu Oph', 17.984, -9.77, 3.32, 'K'], ['72 Oph', 18.122, 9.56, 3.71, 'A'], ['Gamma Oph', 17.798, 2.71, 3.75, 'A'], ['Marfik', 16.515, 1.98, 3.82, 'A'],
    ],
    figure: [['Rasalhague', 'Kappa Oph', 'Marfik', 'Yed Prior', 'Yed Posterior', 'Han', 'Sabik', 'Nu Oph', 'Cebalrai', 'Rasalhague'], ['Sabik', 'Theta Oph'], ['Cebalrai', 'Gamma Oph'], ['Rasalhague', '72 Oph']],
  },
  {
    name: 'Orion',
    stars: [
      ['Betelgeuse', 5.919, 7.41, 0.5, 'M'], ['Rigel', 5.242, -8.2, 0.13, 'B'], ['Bellatrix', 5.419, 6.35, 1.64, 'B'], ['Mintaka', 5.533, -0.3, 2.23, 'O'],
      ['Alnilam', 5.604, -1.2, 1.69, 'B'], ['Alnitak', 5.679, -1.94, 1.77, 'O'], ['Saiph', 5.796, -9.67, 2.09, 'B'], ['Meissa', 5.585, 9.93, 3.39, 'O'],
      ['Tabit', 4.831, 6.96, 3.19, 'F'], ['Pi2 Ori', 4.843, 8.9, 4.35, 'A'], ['Pi4 Ori', 4.853, 5.61, 3.69, 'B'], ['Pi5 Ori', 4.904, 2.44, 3.72, 'B'],
      ['Pi6 Ori', 4.976, 1.71, 4.47, 'K'], ['Hatysa', 5.59, -5.91, 2.77, 'O'], ['Eta Ori', 5.408, -2.4, 3.36, 'B'], ['Mu Ori', 6.04, 9.65, 4.12, 'A'],
      ['Nu Ori', 6.126, 14.77, 4.42, 'B'], ['Xi Ori', 6.199, 14.21, 4.45, 'B'], ['Chi1 Ori', 5.906, 20.28, 4.39, 'G'], ['Tau Ori', 5.293, -6.85, 3.6, 'B'],
      ['Sigma Ori', 5.645, -2.6, 3.79, 'O'], ['Phi1 Ori', 5.58, 9.49, 4.39, 'B'],
    ],
    figure: [
      ['Meissa', 'Betelgeuse', 'Alnitak', 'Alnilam', 'Mintaka', 'Bellatrix', 'Meissa'], ['Alnitak', 'Saiph'], ['Mintaka', 'Rigel'], ['Betelgeuse', 'Bellatrix'],
      ['Betelgeuse', 'Mu Ori', 'Xi Ori', 'Nu Ori', 'Chi1 Ori'], ['Bellatrix', 'Tabit'], ['Pi2 Ori', 'Tabit', 'Pi4 Ori', 'Pi5 Ori', 'Pi6 Ori'],
    ],
  },
  {
    name: 'Pavo',
    stars: [
      ['Peacock', 20.427, -56.74, 1.94, 'B'], ['Beta Pav', 20.749, -66.2, 3.42, 'A'], ['Delta Pav', 20.145, -66.18, 3.55, 'G'], ['Eta Pav', 17.762, -64.72, 3.62, 'K'],
      ['Epsilon Pav', 20.01, -72.91, 3.96, 'A'], ['Zeta Pav', 18.717, -71.43, 4.01, 'K'], ['Gamma Pav', 21.441, -65.37, 4.22, 'F'], ['Kappa Pav', 18.945, -67.23, 4.4, 'F'],
      ['Lambda Pav', 18.87, -62.19, 4.22, 'B'],
    ],
    figure: [['Peacock', 'Beta Pav', 'Delta Pav', 'Epsilon Pav'], ['Beta Pav', 'Gamma Pav'], ['Delta Pav', 'Kappa Pav', 'Zeta Pav'], ['Kappa Pav', 'Lambda Pav', 'Eta Pav']],
  },
  {
    name: 'Pegasus',
    stars: [
      ['Enif', 21.736, 9.88, 2.39, 'K'], ['Scheat', 23.063, 28.08, 2.42, 'M'], ['Markab', 23.079, 15.21, 2.49, 'B'], ['Algenib', 0.221, 15.18, 2.83, 'B'],
      ['Matar', 22.717, 30.22, 2.94, 'G'], ['Homam', 22.691, 10.83, 3.4, 'B'], ['Biham', 22.17, 6.2, 3.53, 'A'], ['Sadalbari', 22.833, 24.6, 3.48, 'K'],
      ['Lambda Peg', 22.776, 23.57, 3.95, 'G'], ['Iota Peg', 22.117, 25.35, 3.77, 'F'], ['Kappa Peg', 21.744, 25.65, 4.13, 'F'], ['Xi Peg', 22.781, 12.17, 4.19, 'F'],
    ],
    figure: [['Markab', 'Scheat', 'Alpheratz', 'Algenib', 'Markab'], ['Markab', 'Homam', 'Biham', 'Enif'], ['Scheat', 'Sadalbari', 'Lambda Peg', 'Iota Peg', 'Kappa Peg'], ['Scheat', 'Matar'], ['Markab', 'Xi Peg']],
  },
  {
    name: 'Perseus',
    stars: [
      ['Mirfak', 3.405, 49.86, 1.79, 'F'], ['Algol', 3.136, 40.96, 2.12, 'B'], ['Zeta Per', 3.902, 31.88, 2.85, 'B'], ['Menkib', 3.983, 35.79, 4.04, 'O'],
      ['Epsilon Per', 3.964, 40.01, 2.89, 'B'], ['Gamma Per', 3.08, 53.51, 2.91, 'G'], ['Delta Per', 3.715, 47.79, 3.01, 'B'], ['Rho Per', 3.086, 38.84, 3.39, 'M'],
      ['Miram', 2.845, 55.9, 3.76, 'K'], ['Nu Per', 3.753, 42.58, 3.77, 'F'], ['Kappa Per', 3.158, 44.86, 3.8, 'K'], ['Atik', 3.738, 32.29, 3.83, 'B'],
      ['Tau Per', 2.905, 52.76, 3.95, 'G'], ['Iota Per', 3.151, 49.61, 4.05, 'G'], ['Lambda Per', 4.109, 50.35, 4.29, 'B'], ['Mu Per', 4.248, 48.41, 4.14, 'G'],
    ],
    figure: [['Miram', 'Tau Per', 'Gamma Per', 'Mirfak', 'Delta Per', 'Nu Per', 'Epsilon Per', 'Menkib', 'Zeta Per', 'Atik'], ['Mirfak', 'Iota Per', 'Kappa Per', 'Algol', 'Rho Per'], ['Delta Per', 'Mu Per', 'Lambda Per']],
  },
  {
    name: 'Phoenix',
    stars: [['Ankaa', 0.438, -42.31, 2.4, 'K'], ['Beta Phe', 1.101, -46.72, 3.31, 'G'], ['Gamma Phe', 1.473, -43.32, 3.41, 'M'], ['Zeta Phe', 1.139, -55.25, 3.94, 'B'], ['Delta Phe', 1.521, -49.07, 3.95, 'K']],
    figure: [['Ankaa', 'Beta Phe', 'Gamma Phe', 'Delta Phe', 'Beta Phe', 'Zeta Phe']],
  },
  {
    name: 'Pisces',
    stars: [
      ['Alpherg', 1.525, 15.35, 3.62, 'G'], ['Gamma Psc', 23.286, 3.28, 3.69, 'G'], ['Omega Psc', 23.988, 6.86, 4.03, 'F'], ['Iota Psc', 23.666, 5.63, 4.13, 'F'],
      ['Theta Psc', 23.466, 6.38, 4.27, 'K'], ['Epsilon Psc', 1.049, 7.89, 4.27, 'K'], ['Alrescha', 2.034, 2.76, 3.82, 'A'], ['Omicron Psc', 1.757, 9.16, 4.26, 'K'],
      ['Delta Psc', 0.811, 7.59, 4.43, 'K'], ['Lambda Psc', 23.7, 1.78, 4.49, 'A'], ['Nu Psc', 1.691, 5.49, 4.44, 'K'],
    ],
    figure: [['Gamma Psc', 'Theta Psc', 'Iota Psc', 'Lambda Psc', 'Gamma Psc'], ['Iota Psc', 'Omega Psc', 'Delta Psc', 'Epsilon Psc', 'Nu Psc', 'Alrescha', 'Omicron Psc', 'Alpherg']],
  },
  {
    name: 'Piscis Austrinus',
    stars: [['Fomalhaut', 22.961, -29.62, 1.16, 'A'], ['Epsilon PsA', 22.678, -27.04, 4.17, 'B'], ['Delta PsA', 22.932, -32.54, 4.21, 'G'], ['Beta PsA', 22.526, -32.35, 4.29, 'A'], ['Iota PsA', 21.749, -33.03, 4.34, 'A']],
    figure: [['Fomalhaut', 'Epsilon PsA', 'Iota PsA', 'Beta PsA', 'Delta PsA', 'Fomalhaut']],
  },
  {
    name: 'Puppis',
    stars: [
      ['Naos', 8.06, -40.0, 2.21, 'O'], ['Pi Pup', 7.286, -37.1, 2.7, 'K'], ['Tureis', 8.126, -24.3, 2.78, 'F'], ['Tau Pup', 6.832, -50.61, 2.94, 'K'],
      ['Nu Pup', 6.629, -43.2, 3.17, 'B'], ['Sigma Pup', 7.487, -43.3, 3.25, 'K'], ['Azmidi', 7.822, -24.86, 3.34, 'G'],
    ],
    figure: [['Tureis', 'Naos', 'Sigma Pup', 'Pi Pup', 'Nu Pup', 'Tau Pup'], ['Tureis', 'Azmidi', 'Pi Pup']],
  },
  {
    name: 'Sagitta',
    stars: [['Gamma Sge', 19.979, 19.49, 3.47, 'M'], ['Delta Sge', 19.79, 18.53, 3.82, 'M'], ['Sham', 19.668, 18.01, 4.37, 'G'], ['Beta Sge', 19.684, 17.48, 4.37, 'G']],
    figure: [['Gamma Sge', 'Delta Sge', 'Sham'], ['Delta Sge', 'Beta Sge']],
  },
  {
    name: 'Sagittarius',
    stars: [
      ['Kaus Australis', 18.403, -34.38, 1.85, 'B'], ['Nunki', 18.921, -26.3, 2.05, 'B'], ['Ascella', 19.044, -29.88, 2.6, 'A'], ['Kaus Media', 18.35, -29.83, 2.7, 'K'],
      ['Kaus Borealis', 18.466, -25.42, 2.81, 'K'], ['Alnasl', 18.097, -30.42, 2.99, 'K'], ['Albaldah', 19.163, -21.02, 2.88, 'F'], ['Eta Sgr', 18.294, -36.76, 3.11, 'M'],
      ['Phi Sgr', 18.761, -26.99, 3.17, 'B'], ['Tau Sgr', 19.116, -27.67, 3.32, 'K'], ['Xi2 Sgr', 18.962, -21.11, 3.51, 'K'], ['Omicron Sgr', 19.078, -21.74, 3.77, 'K'],
      ['Polis', 18.229, -21.06, 3.86, 'B'], ['Rukbat', 19.398, -40.62, 3.97, 'B'], ['Arkab Prior', 19.377, -44.46, 4.01, 'B'],
    ],
    figure: [
      ['Alnasl', 'Kaus Media', 'Kaus Australis', 'Alnasl'], ['Kaus Media', 'Kaus Borealis', 'Phi Sgr', 'Kaus Media'], ['Kaus Australis', 'Ascella', 'Phi Sgr', 'Nunki', 'Tau Sgr', 'Ascella'],
      ['Kaus Borealis', 'Polis'], ['Kaus Australis', 'Eta Sgr'], ['Nunki', 'Omicron Sgr', 'Xi2 Sgr', 'Albaldah'], ['Ascella', 'Rukbat', 'Arkab Prior'],
    ],
  },
  {
    name: 'Scorpius',
    stars: [
      ['Antares', 16.49, -26.43, 1.06, 'M'], ['Shaula', 17.56, -37.1, 1.62, 'B'], ['Sargas', 17.622, -43.0, 1.86, 'F'], ['Dschubba', 16.006, -22.62, 2.29, 'B'],
      ['Larawag', 16.836, -34.29, 2.29, 'K'], ['Kappa Sco', 17.708, -39.03, 2.39, 'B'], ['Acrab', 16.091, -19.81, 2.56, 'B'], ['Lesath', 17.513, -37.3, 2.7, 'B'],
      ['Paikauhale', 16.598, -28.22, 2.82, 'B'], ['Fang', 15.981, -26.11, 2.89, 'B'], ['Iota1 Sco', 17.793, -40.13, 2.99, 'F'], ['Xamidimura', 16.864, -38.05, 3.0, 'B'],
      ['Alniyat', 16.353, -25.59, 2.89, 'B'], ['Eta Sco', 17.203, -43.24, 3.33, 'F'], ['Zeta2 Sco', 16.91, -42.36, 3.62, 'K'], ['Fuyue', 17.831, -37.04, 3.21, 'K'],
      ['Jabbah', 16.2, -19.46, 3.87, 'B'],
    ],
    figure: [
      ['Acrab', 'Dschubba', 'Fang'], ['Acrab', 'Jabbah'],
      ['Dschubba', 'Alniyat', 'Antares', 'Paikauhale', 'Larawag', 'Xamidimura', 'Zeta2 Sco', 'Eta Sco', 'Sargas', 'Iota1 Sco', 'Kappa Sco', 'Shaula', 'Lesath'], ['Shaula', 'Fuyue'],
    ],
  },
  {
    name: 'Serpens',
    stars: [
      ['Unukalhai', 15.738, 6.43, 2.63, 'K'], ['Eta Ser', 18.355, -2.9, 3.26, 'K'], ['Mu Ser', 15.827, -3.43, 3.54, 'A'], ['Beta Ser', 15.77, 15.42, 3.67, 'A'],
      ['Epsilon Ser', 15.847, 4.48, 3.71, 'A'], ['Delta Ser', 15.58, 10.54, 3.8, 'F'], ['Gamma Ser', 15.941, 15.66, 3.85, 'F'], ['Kappa Ser', 15.812, 18.14, 4.09, 'M'],
      ['Alya', 18.937, 4.2, 4.1, 'A'], ['Xi Ser', 17.627, -15.4, 3.54, 'F'], ['Nu Ser', 17.347, -12.85, 4.32, 'A'],
    ],
    figure: [['Mu Ser', 'Epsilon Ser', 'Unukalhai', 'Delta Ser', 'Beta Ser', 'Gamma Ser', 'Kappa Ser', 'Beta Ser'], ['Nu Ser', 'Xi Ser', 'Eta Ser', 'Alya']],
  },
  {
    name: 'Taurus',
    stars: [
      ['Aldebaran', 4.599, 16.51, 0.85, 'K'], ['Elnath', 5.438, 28.61, 1.65, 'B'], ['Alcyone', 3.791, 24.11, 2.87, 'B'], ['Tianguan', 5.627, 21.14, 3.0, 'B'],
      ['Ain', 4.477, 19.18, 3.53, 'K'], ['Chamukuy', 4.478, 15.87, 3.4, 'A'], ['Lambda Tau', 4.011, 12.49, 3.47, 'B'], ['Prima Hyadum', 4.33, 15.63, 3.65, 'K'],
      ['Secunda Hyadum', 4.382, 17.54, 3.76, 'K'], ['Atlas', 3.82, 24.05, 3.62, 'B'], ['Electra', 3.747, 24.11, 3.7, 'B'], ['Maia', 3.763, 24.37, 3.87, 'B'],
      ['Merope', 3.772, 23.95, 4.18, 'B'], ['Taygeta', 3.754, 24.47, 4.3, 'B'], ['Omicron Tau', 3.414, 9.03, 3.61, 'G'], ['Xi Tau', 3.453, 9.73, 3.73, 'B'],
      ['Nu Tau', 4.053, 5.99, 3.91, 'A'],
    ],
    figure: [['Elnath', 'Ain', 'Secunda Hyadum', 'Prima Hyadum', 'Chamukuy', 'Aldebaran', 'Tianguan'], ['Prima Hyadum', 'Lambda Tau', 'Xi Tau', 'Omicron Tau'], ['Lambda Tau', 'Nu Tau'], ['Ain', 'Alcyone']],
  },
  {
    name: 'Triangulum',
    stars: [['Beta Tri', 2.159, 34.99, 3.0, 'A'], ['Mothallah', 1.885, 29.58, 3.41, 'F'], ['Gamma Tri', 2.289, 33.85, 4.01, 'A']],
    figure: [['Mothallah', 'Beta Tri', 'Gamma Tri', 'Mothallah']],
  },
  {
    name: 'Triangulum Australe',
    stars: [['Atria', 16.811, -69.03, 1.91, 'K'], ['Beta TrA', 15.919, -63.43, 2.85, 'F'], ['Gamma TrA', 15.315, -68.68, 2.87, 'A'], ['Epsilon TrA', 15.612, -66.32, 4.11, 'K']],
    figure: [['Atria', 'Beta TrA', 'Epsilon TrA', 'Gamma TrA', 'Atria']],
  },
  {
    name: 'Tucana',
    stars: [['Alpha Tuc', 22.308, -60.26, 2.86, 'K'], ['Gamma Tuc', 23.29, -58.24, 3.99, 'F'], ['Zeta Tuc', 0.335, -64.87, 4.23, 'F'], ['Beta Tuc', 0.526, -62.96, 4.37, 'B']],
    figure: [['Alpha Tuc', 'Gamma Tuc', 'Beta Tuc', 'Zeta Tuc', 'Alpha Tuc']],
  },
  {
    name: 'Ursa Major',
    stars: [
      ['Alioth', 12.9, 55.96, 1.77, 'A'], ['Dubhe', 11.062, 61.75, 1.79, 'K'], ['Alkaid', 13.792, 49.31, 1.86, 'B'], ['Mizar', 13.399, 54.93, 2.23, 'A'],
      ['Merak', 11.031, 56.38, 2.37, 'A'], ['Phecda', 11.897, 53.69, 2.44, 'A'], ['Tania Australis', 10.372, 41.5, 3.06, 'M'], ['Psi UMa', 11.161, 44.5, 3.01, 'K'],
      ['Talitha', 8.987, 48.04, 3.14, 'A'], ['Megrez', 12.257, 57.03, 3.31, 'A'], ['Muscida', 8.504, 60.72, 3.36, 'G'], ['Theta UMa', 9.547, 51.68, 3.17, 'F'],
      ['Tania Borealis', 10.285, 42.91, 3.45, 'A'], ['Alula Borealis', 11.308, 33.09, 3.48, 'K'], ['Taiyangshou', 11.767, 47.78, 3.71, 'K'], ['Upsilon UMa', 9.849, 59.04, 3.8, 'F'],
      ['Alkaphrah', 9.06, 47.16, 3.57, 'A'], ['Alcor', 13.42, 54.99, 4.01, 'A'], ['Alula Australis', 11.303, 31.53, 3.79, 'G'], ['23 UMa', 9.525, 63.06, 3.65, 'F'],
    ],
    figure: [
      ['Alkaid', 'Mizar', 'Alioth', 'Megrez', 'Phecda', 'Merak', 'Dubhe', 'Megrez'], ['Dubhe', '23 UMa', 'Muscida', 'Upsilon UMa', 'Theta UMa', 'Alkaphrah', 'Talitha'],
      ['Phecda', 'Taiyangshou', 'Alula Borealis', 'Alula Australis'], ['Taiyangshou', 'Psi UMa', 'Tania Borealis', 'Tania Australis'], ['Merak', 'Upsilon UMa'],
    ],
  },
  {
    name: 'Ursa Minor',
    stars: [['Polaris', 2.53, 89.26, 1.98, 'F'], ['Kochab', 14.845, 74.16, 2.08, 'K'], ['Pherkad', 15.345, 71.83, 3.05, 'A'], ['Epsilon UMi', 16.766, 82.04, 4.21, 'G'], ['Zeta UMi', 15.734, 77.79, 4.29, 'A'], ['Yildun', 17.537, 86.59, 4.35, 'A']],
    figure: [['Polaris', 'Yildun', 'Epsilon UMi', 'Zeta UMi', 'Kochab', 'Pherkad', 'Zeta UMi']],
  },
  {
    name: 'Vela',
    stars: [
      ['Regor', 8.159, -47.34, 1.83, 'O'], ['Alsephina', 8.745, -54.71, 1.96, 'A'], ['Suhail', 9.133, -43.43, 2.21, 'K'], ['Markeb', 9.368, -55.01, 2.47, 'B'],
      ['Mu Vel', 10.779, -49.42, 2.69, 'G'], ['N Vel', 9.521, -57.03, 3.13, 'K'], ['Phi Vel', 9.948, -54.57, 3.54, 'B'], ['Omicron Vel', 8.667, -52.92, 3.6, 'B'],
      ['Psi Vel', 9.511, -40.47, 3.6, 'F'],
    ],
    figure: [['Regor', 'Alsephina', 'Markeb', 'Phi Vel', 'Mu Vel', 'Psi Vel', 'Suhail', 'Regor'], ['Markeb', 'N Vel'], ['Alsephina', 'Omicron Vel']],
  },
  {
    name: 'Virgo',
    stars: [
      ['Spica', 13.42, -11.16, 0.97, 'B'], ['Porrima', 12.694, -1.45, 2.74, 'F'], ['Vindemiatrix', 13.036, 10.96, 2.85, 'G'], ['Minelauva', 12.927, 3.4, 3.38, 'M'],
      ['Zavijava', 11.845, 1.76, 3.61, 'F'], ['Heze', 13.578, -0.6, 3.38, 'A'], ['Syrma', 14.267, -6.0, 4.08, 'F'], ['Rijl al Awwa', 14.718, -5.66, 3.88, 'F'],
      ['Zaniah', 12.332, -0.67, 3.89, 'A'], ['Theta Vir', 13.165, -5.54, 4.38, 'A'], ['Nu Vir', 11.764, 6.53, 4.03, 'M'], ['Tau Vir', 14.028, 1.54, 4.26, 'A'],
      ['109 Vir', 14.77, 1.89, 3.72, 'A'],
    ],
    figure: [['Nu Vir', 'Zavijava', 'Zaniah', 'Porrima', 'Minelauva', 'Vindemiatrix'], ['Porrima', 'Theta Vir', 'Spica', 'Syrma', 'Rijl al Awwa'], ['Minelauva', 'Heze', 'Tau Vir', '109 Vir'], ['Spica', 'Heze']],
  },
  // Constellations with no more than a star or two this bright.
  { name: 'Indus', stars: [['Alpha Ind', 20.626, -47.29, 3.11, 'K'], ['Beta Ind', 20.913, -58.45, 3.65, 'K']], figure: [['Alpha Ind', 'Beta Ind']] },
  { name: 'Telescopium', stars: [['Alpha Tel', 18.45, -45.97, 3.49, 'B']], figure: [] },
  { name: 'Corona Australis', stars: [['Alpha CrA', 19.158, -37.9, 4.1, 'A'], ['Beta CrA', 19.167, -39.34, 4.1, 'K']], figure: [['Alpha CrA', 'Beta CrA']] },
  { name: 'Circinus', stars: [['Alpha Cir', 14.708, -64.98, 3.19, 'A']], figure: [] },
  { name: 'Apus', stars: [['Alpha Aps', 14.798, -79.04, 3.83, 'K']], figure: [] },
  { name: 'Reticulum', stars: [['Alpha Ret', 4.24, -62.47, 3.33, 'G']], figure: [] },
  { name: 'Pictor', stars: [['Alpha Pic', 6.803, -61.94, 3.27, 'A']], figure: [] },
  { name: 'Volans', stars: [['Beta Vol', 8.429, -66.14, 3.77, 'K'], ['Gamma2 Vol', 7.145, -70.5, 3.78, 'G']], figure: [] },
  { name: 'Chamaeleon', stars: [['Alpha Cha', 8.309, -76.92, 4.07, 'F']], figure: [] },
  { name: 'Octans', stars: [['Nu Oct', 21.691, -77.39, 3.76, 'K']], figure: [] },
  { name: 'Fornax', stars: [['Dalim', 3.201, -28.99, 3.87, 'F']], figure: [] },
  { name: 'Pyxis', stars: [['Alpha Pyx', 8.727, -33.19, 3.68, 'B']], figure: [] },
  { name: 'Scutum', stars: [['Alpha Sct', 18.587, -8.24, 3.85, 'K']], figure: [] },
  { name: 'Equuleus', stars: [['Kitalpha', 21.264, 5.25, 3.92, 'G']], figure: [] },
  { name: 'Lacerta', stars: [['Alpha Lac', 22.522, 50.28, 3.77, 'A']], figure: [] },
  { name: 'Lynx', stars: [['Alpha Lyn', 9.351, 34.39, 3.14, 'K']], figure: [] },
  { name: 'Leo Minor', stars: [['Praecipua', 10.889, 34.21, 3.83, 'K']], figure: [] },
  { name: 'Vulpecula', stars: [['Anser', 19.478, 24.67, 4.44, 'M']], figure: [] },
  { name: 'Coma Berenices', stars: [['Beta Com', 13.198, 27.88, 4.26, 'G'], ['Diadem', 13.166, 17.53, 4.32, 'F']], figure: [['Beta Com', 'Diadem']] },
  { name: 'Camelopardalis', stars: [['Beta Cam', 5.057, 60.44, 4.03, 'G']], figure: [] },
  { name: 'Monoceros', stars: [['Beta Mon', 6.48, -7.03, 3.76, 'B'], ['Alpha Mon', 7.687, -9.55, 3.93, 'K'], ['Gamma Mon', 6.248, -6.27, 3.98, 'K']], figure: [['Gamma Mon', 'Beta Mon']] },
  { name: 'Sculptor', stars: [['Alpha Scl', 0.977, -29.36, 4.31, 'B']], figure: [] },
  { name: 'Horologium', stars: [['Alpha Hor', 4.233, -42.29, 3.86, 'K']], figure: [] },
  { name: 'Antlia', stars: [['Alpha Ant', 10.452, -31.07, 4.25, 'K']], figure: [] },
  { name: 'Sextans', stars: [['Alpha Sex', 10.132, -0.37, 4.49, 'A']], figure: [] },
  { name: 'Norma', stars: [['Gamma2 Nor', 16.33, -50.16, 4.02, 'G']], figure: [] },
];

export const STARS: readonly CatalogueStar[] = CONSTELLATIONS.flatMap(({ name: constellation, stars }) =>
  stars.map(([name, ra, dec, mag, spectral]) => ({ name, constellation, ra, dec, mag, spectral })),
);

export const CONSTELLATION_NAMES: readonly string[] = CONSTELLATIONS.map((c) => c.name);

/** Index pairs into STARS, one per figure segment, each pair once. */
export const CONSTELLATION_LINES: ReadonlyArray<readonly [number, number]> = (() => {
  const index = new Map(STARS.map((star, i) => [star.name, i]));
  const seen = new Set<string>();
  const lines: Array<readonly [number, number]> = [];
  for (const { name, figure } of CONSTELLATIONS) {
    for (const run of figure) {
      for (let k = 1; k < run.length; k++) {
        const from = index.get(run[k - 1]);
        const to = index.get(run[k]);
        if (from === undefined || to === undefined) throw new Error(`Unknown star in ${name}: ${from === undefined ? run[k - 1] : run[k]}`);
        const key = from < to ? `${from}-${to}` : `${to}-${from}`;
        if (seen.has(key)) continue;
        seen.add(key);
        lines.push([from, to]);
      }
    }
  }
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
