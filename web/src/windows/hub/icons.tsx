// Stroke-drawn 24 x 24 icons whose animation plays on hover or when a parent
// holding the handle calls start and stop; the motion itself is in hub.css.

import { useImperativeHandle, useState, type ReactNode, type Ref } from 'react';

export interface IconHandle {
  start(): void;
  stop(): void;
}

export interface AnimatedIconProps {
  ref?: Ref<IconHandle>;
  size?: number;
  className?: string;
}

function AnimatedIcon({ ref, size = 18, className = '', name, children }: AnimatedIconProps & { name: string; children: ReactNode }) {
  const [playing, setPlaying] = useState(false);
  useImperativeHandle(ref, () => ({ start: () => setPlaying(true), stop: () => setPlaying(false) }), []);
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={2}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      data-icon={name}
      className={`hub-anim-icon icon-${name}${playing ? ' icon-play' : ''} ${className}`}
      onMouseEnter={() => setPlaying(true)}
      onMouseLeave={() => setPlaying(false)}
    >
      {children}
    </svg>
  );
}

export function MicIcon(props: AnimatedIconProps) {
  return (
    <AnimatedIcon {...props} name="mic">
      <g className="mic-capsule">
        <rect x="9" y="2" width="6" height="12" rx="3" />
      </g>
      <path d="M19 10v1a7 7 0 0 1-14 0v-1" />
      <path d="M12 18v4" />
    </AnimatedIcon>
  );
}

export function ChatIcon(props: AnimatedIconProps) {
  return (
    <AnimatedIcon {...props} name="chat">
      <path d="M21 12a8 8 0 0 1-11.6 7.1L3 21l1.9-6.4A8 8 0 1 1 21 12z" />
      <circle className="chat-dot" cx="8" cy="12" r="0.6" />
      <circle className="chat-dot" cx="12" cy="12" r="0.6" />
      <circle className="chat-dot" cx="16" cy="12" r="0.6" />
    </AnimatedIcon>
  );
}

export function GearIcon(props: AnimatedIconProps) {
  return (
    <AnimatedIcon {...props} name="gear">
      <g className="gear-body">
        <circle cx="12" cy="12" r="3" />
        <path d="M19.4 15a1.7 1.7 0 0 0 .3 1.8l.1.1a2 2 0 1 1-2.8 2.8l-.1-.1a1.7 1.7 0 0 0-1.8-.3 1.7 1.7 0 0 0-1 1.5V21a2 2 0 1 1-4 0v-.1a1.7 1.7 0 0 0-1.1-1.5 1.7 1.7 0 0 0-1.8.3l-.1.1a2 2 0 1 1-2.8-2.8l.1-.1a1.7 1.7 0 0 0 .3-1.8 1.7 1.7 0 0 0-1.5-1H3a2 2 0 1 1 0-4h.1a1.7 1.7 0 0 0 1.5-1.1 1.7 1.7 0 0 0-.3-1.8l-.1-.1a2 2 0 1 1 2.8-2.8l.1.1a1.7 1.7 0 0 0 1.8.3H9a1.7 1.7 0 0 0 1-1.5V3a2 2 0 1 1 4 0v.1a1.7 1.7 0 0 0 1 1.5 1.7 1.7 0 0 0 1.8-.3l.1-.1a2 2 0 1 1 2.8 2.8l-.1.1a1.7 1.7 0 0 0-.3 1.8V9a1.7 1.7 0 0 0 1.5 1H21a2 2 0 1 1 0 4h-.1a1.7 1.7 0 0 0-1.5 1z" />
      </g>
    </AnimatedIcon>
  );
}

const SUN_RAYS = [
  'M12 2v2', 'M17.7 6.3l1.4-1.4', 'M20 12h2', 'M17.7 17.7l1.4 1.4',
  'M12 20v2', 'M6.3 17.7l-1.4 1.4', 'M2 12h2', 'M4.9 4.9l1.4 1.4',
];

export function SunIcon(props: AnimatedIconProps) {
  return (
    <AnimatedIcon {...props} name="sun">
      <circle cx="12" cy="12" r="4" />
      {SUN_RAYS.map((d, i) => (
        <path key={d} d={d} className="sun-ray" style={{ animationDelay: `${i * 0.1}s` }} />
      ))}
    </AnimatedIcon>
  );
}

export function XIcon(props: AnimatedIconProps) {
  return (
    <AnimatedIcon {...props} name="x">
      <path className="x-stroke" d="M18 6 6 18" pathLength={1} />
      <path className="x-stroke x-stroke-second" d="m6 6 12 12" pathLength={1} />
    </AnimatedIcon>
  );
}
