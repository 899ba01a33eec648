// Drifting particles: rise, sway, shy away from the pointer, fade in and out.

export interface ParticleSettings {
  count: number;
  sizeMin: number;
  sizeMax: number;
  colours: string[];
  speedMin: number;
  speedMax: number;
  drift: number;
  opacity: number;
  blur: number;
}

export const DEFAULT_PARTICLES: ParticleSettings = {
  count: 30, sizeMin: 2, sizeMax: 5, colours: ['#60a5fa', '#a78bfa', '#f472b6'], speedMin: 0.3, speedMax: 0.8, drift: 150, opacity: 0.6, blur: 0,
};

/** Speeds above 1 are written as animation durations in the style sheets. */
export function speedValue(raw: number): number {
  return raw > 1 ? 25 / raw : raw;
}

export interface Particle {
  x: number;
  y: number;
  vx: number;
  vy: number;
  size: number;
  speed: number;
  colour: string;
  startY: number;
  swayPhase: number;
}

export function spawn(settings: ParticleSettings, width: number, height: number, random: () => number, anywhere: boolean): Particle {
  const y = anywhere ? random() * height : height + random() * 20;
  return {
    x: random() * width, y, vx: 0, vy: 0,
    size: settings.sizeMin + random() * (settings.sizeMax - settings.sizeMin),
    speed: settings.speedMin + random() * (settings.speedMax - settings.speedMin),
    colour: settings.colours[Math.floor(random() * settings.colours.length)] ?? '#fff',
    startY: anywhere ? height : y, swayPhase: random() * Math.PI * 2,
  };
}

/** One frame; returns the particle's opacity factor, or -1 when it has to restart below. */
export function stepParticle(p: Particle, settings: ParticleSettings, height: number, pointer: { x: number; y: number } | null, frame: number): number {
  p.vy -= p.speed * 0.02;
  if (pointer) {
    const dx = p.x - pointer.x;
    const dy = p.y - pointer.y;
    const distance = Math.hypot(dx, dy);
    if (distance < 100 && distance > 0) {
      const strength = (0.5 * (100 - distance)) / 100;
      p.vx += (dx / distance) * strength;
      p.vy += (dy / distance) * strength;
    }
  }
  p.vx *= 0.95;
  p.vy *= 0.95;
  p.x += p.vx + Math.sin(frame * 0.01 + p.swayPhase) * (settings.drift / 1000);
  p.y += p.vy;
  const travel = p.startY + height * 0.2;
  const progress = (p.startY - p.y) / travel;
  if (p.y < -height * 0.2) return -1;
  if (progress < 0.1) return Math.max(0, progress / 0.1);
  if (progress > 0.9) return Math.max(0, (1 - progress) / 0.1);
  return 1;
}
