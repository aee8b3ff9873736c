import { describe, expect, it } from 'vitest';
import { gaugeStyles } from './gaugeStyles';

describe('gaugeStyles', () => {
  it('leaves every record empty without options', () => {
    expect(gaugeStyles()).toEqual({ root: {}, path: {}, trail: {}, text: {}, background: {} });
  });

  it('sets the monitoring view colours and nothing else', () => {
    expect(gaugeStyles({ pathColor: '#1971EA', textColor: '#1971EA', backgroundColor: '#3e98c7' })).toEqual({
      root: {},
      path: { stroke: '#1971EA' },
      trail: {},
      text: { fill: '#1971EA' },
      background: { fill: '#3e98c7' },
    });
  });

  it('puts every option where it lands', () => {
    const styles = gaugeStyles({
      pathColor: 'red',
      trailColor: 'grey',
      textColor: 'blue',
      textSize: '16px',
      backgroundColor: 'black',
      strokeLinecap: 'butt',
      rotation: 0.25,
      pathTransition: 'none',
      pathTransitionDuration: 0.5,
    });
    const turn = { transform: 'rotate(0.25turn)', transformOrigin: 'center center' };
    expect(styles.path).toEqual({ stroke: 'red', strokeLinecap: 'butt', ...turn, transition: 'none', transitionDuration: '0.5s' });
    expect(styles.trail).toEqual({ stroke: 'grey', strokeLinecap: 'butt', ...turn });
    expect(styles.text).toEqual({ fill: 'blue', fontSize: '16px' });
    expect(styles.background).toEqual({ fill: 'black' });
  });

  it('keeps a rotation of 0', () => {
    expect(gaugeStyles({ rotation: 0 }).trail).toEqual({ transform: 'rotate(0turn)', transformOrigin: 'center center' });
  });
});
